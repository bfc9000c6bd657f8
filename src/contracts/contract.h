// Compile-time checks that a binding has exactly the type its library's contract gives it:
// calling convention, argument and result types, records by value or by pointer, and the
// layout of each record. GCC makes the calling convention part of a function's type only on
// 32-bit Windows, so only the i686 build sees __stdcall against __cdecl; the other builds
// still check arguments, results and records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

// The function pointer type `bound` (as the program binds or defines it) is `contract`.
#define SIGVANE_BOUND_AS(bound, contract) \
    static_assert(std::is_same<bound, contract>::value, #bound " is not bound as " #contract)

#define SIGVANE_RECORD_SIZE(record, size) \
    static_assert(sizeof(record) == (size), #record " is not " #size " bytes")

// `record`.`field` lies at `offset` and has exactly the type `type`.
#define SIGVANE_FIELD(record, field, offset, type)                                             \
    static_assert(offsetof(record, field) == (offset), #record "." #field " is not at " #offset); \
    static_assert(std::is_same<decltype(record::field), type>::value,                          \
                  #record "." #field " is not " #type)
