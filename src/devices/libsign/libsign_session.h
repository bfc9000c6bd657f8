// libSign.dll keeps one session for the whole process, from signInitialize to signClean,
// whichever of its two users opens it: the CS06/CS03 backend or the UG1040 adapter. This is
// the one place that says which of them holds it. A user claims the session before its open
// sequence makes its first call into the library and gives it up once its close sequence has
// unloaded the library; while one holds it, the other's open is refused before any call into
// the library, so that no open or close sequence ever runs on the session of another user
// (its signCloseDevice and signClean would end that session). Who hands the library to whom
// when both pads are attached is the device hub's decision: it closes the holder first.
#pragma once

namespace velqorn {

enum class LibSignUser { None, CsBackend, Ug1040 };

class LibSignSession {
public:
    // Claims the session for `owner`, a user of the kind `user`. True when the session was
    // free or `owner` holds it already; false when another holds it (`holder` tells which).
    static bool Claim(const void* owner, LibSignUser user, LibSignUser* holder = nullptr);
    // Gives the session up when `owner` holds it; otherwise nothing.
    static void Release(const void* owner);
    // The kind of user holding the session; None when it is free.
    static LibSignUser Holder();
};

}  // namespace velqorn
