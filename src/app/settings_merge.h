// Bringing a newer settings file to a user who already has one: the user's own choices stay,
// the interface texts come from the newer file.
#pragma once

#include <string>

// Merges `shipped` (the settings file of a new installation, possibly an administrator's)
// into `user` (the file a user's program has been writing) and returns the result:
// - sections whose name begins with "lang_" (the interface texts): every key of `shipped`
//   takes the shipped text; keys only the user's file has stay;
// - every other section (the settings keys): the user's values stay; keys and sections that
//   only `shipped` has are added;
// - the user's order, comments and blank lines stay; added keys go to the end of their
//   section, added sections to the end of the file, each with the comment lines that
//   precede it in `shipped`.
// Section and key names compare without regard to ASCII case, as the profile functions do.
// Lines end as in `user` ("\r\n" when it has none).
std::wstring MergeSettingsFile(const std::wstring& user, const std::wstring& shipped);
