// Files replaced whole: the summary, the metrics file and a backup's manifest. The new text
// is written under a name of this run's own beside the file and renamed over it, so that a
// reader finds the old file or the new one, never half of one, and a name an operator may
// own (F.new) is never touched.
#pragma once

#include <windows.h>

#include <string>

// A name beside `path` that no other run and no operator uses.
std::wstring nameOfThisRun(const std::wstring& path);

// Replaces `path` with `bytes`. A reader that holds the old file open delays the rename:
// it is tried again for up to `waitMs`. False with *error; nothing of the run is left.
bool replaceWhole(const std::wstring& path, const std::string& bytes, DWORD waitMs, DWORD* error);

// The file's bytes, read with every sharing allowed; empty when it cannot be read or holds
// more than 1 MiB (no summary, metrics file or manifest of ours is so large).
std::string readWholeFile(const std::wstring& path);
