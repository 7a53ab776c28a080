// The temporary files of this process that exist, or may exist, for removing
// them when it ends at once. The platform files make, move and remove them
// only while holding a NamingLock, which abandon_saves takes for good.
#pragma once

struct NamingLock {
  NamingLock();
  ~NamingLock();
  NamingLock(const NamingLock&) = delete;
  NamingLock& operator=(const NamingLock&) = delete;
};

// Notes the path, which stays unchanged until it is forgotten; noted before
// the file is made, forgotten once it has been moved or removed.
void note_temporary(const char* path);
void forget_temporary(const char* path);

// Calls remove for every noted path, taking no lock: for a signal handler that
// interrupted the only thread that saves.
void remove_noted(void (*remove)(const char* path));
