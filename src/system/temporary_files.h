// The temporary files of this process that exist, or may, so that a process
// about to end at once can remove them. No lock is held while a file is made
// or moved: each file has an entry whose state tells a remover whether to
// wait, remove it or pass it over, and a saver that finds its entry taken by
// a remover waits for the end of the process.
#pragma once

// Notes path, which stays unchanged until it is forgotten, before its file is
// made; returns its entry, or -1 when every entry is in use. When the process
// is already ending, never returns.
int note_temporary(const char* path);

// The attempt to make the noted file is over, whether it was made or not.
void temporary_made(int entry);

// Its file has been moved or removed. When a remover has taken the entry,
// never returns: the process is ending.
void forget_temporary(int entry);

// Calls remove for every path whose file may exist, taking and waiting for
// nothing: for a signal handler that interrupted the only thread that saves.
void remove_noted(void (*remove)(const char* path));

// The line say_when_interrupted set, or "".
const char* interrupted_line();
