// Lock annotations that clang's -Wthread-safety checks: which lock guards a
// member (GUARDED_BY, PT_GUARDED_BY), which locks a function needs held
// (REQUIRES) or must not hold because it takes them (EXCLUDES), and what a
// lock type and a scoped lock are (CAPABILITY, SCOPED_CAPABILITY, ACQUIRE,
// RELEASE and their _SHARED forms). Under another compiler (GCC builds the programs) they expand to
// nothing. scripts/thread-safety.sh compiles the tree with the check as an
// error. Usable from every layer and any thread.
#pragma once

#if defined(__clang__)
#define ZELMORA_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define ZELMORA_THREAD_ANNOTATION(x)
#endif

// A type that is a lock; `name` appears in the messages ("mutex").
#define CAPABILITY(name) ZELMORA_THREAD_ANNOTATION(capability(name))
// A type whose objects hold a lock from construction to destruction.
#define SCOPED_CAPABILITY ZELMORA_THREAD_ANNOTATION(scoped_lockable)
// The member is read and written only with the lock held.
#define GUARDED_BY(lock) ZELMORA_THREAD_ANNOTATION(guarded_by(lock))
// What the pointer member points to is read and written only with the lock held.
#define PT_GUARDED_BY(lock) ZELMORA_THREAD_ANNOTATION(pt_guarded_by(lock))
// The caller holds these locks, and still holds them on return.
#define REQUIRES(...) ZELMORA_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// The caller does not hold these locks (the function takes them itself).
#define EXCLUDES(...) ZELMORA_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
// The function takes the lock (none named: the object itself) and returns
// holding it.
#define ACQUIRE(...) ZELMORA_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
// The function releases the lock, which the caller held.
#define RELEASE(...) ZELMORA_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// As ACQUIRE and RELEASE, for a lock shared between readers.
#define ACQUIRE_SHARED(...) ZELMORA_THREAD_ANNOTATION(acquire_shared_capability(__VA_ARGS__))
#define RELEASE_SHARED(...) ZELMORA_THREAD_ANNOTATION(release_shared_capability(__VA_ARGS__))
// The function releases the lock, held shared or alone (a scoped lock's
// destructor).
#define RELEASE_GENERIC(...) ZELMORA_THREAD_ANNOTATION(release_generic_capability(__VA_ARGS__))
// The caller holds the capability from here on, unchecked (a thread's role
// taken where the thread enters, platform/thread_role.h).
#define ASSERT_CAPABILITY(...) ZELMORA_THREAD_ANNOTATION(assert_capability(__VA_ARGS__))
// The function returns a reference to the lock named.
#define RETURN_CAPABILITY(lock) ZELMORA_THREAD_ANNOTATION(lock_returned(lock))
// The function is not checked; each use says why the check cannot follow it.
#define NO_THREAD_SAFETY_ANALYSIS ZELMORA_THREAD_ANNOTATION(no_thread_safety_analysis)
