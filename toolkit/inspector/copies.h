// The inspector's stand-ins for the files a backup makes: for a backup request, a small
// file for each copy the record asks for, in the request's output directory, whose content
// names the request. It lets what qantrel.exe does with a backup's files (their manifest,
// check, pruning) be tried on real files. No database is read.
#pragma once

#include <string>

#include "tools/records.h"

// Writes the copies unless QANTREL_INSPECT_COPIES=none or the output directory is missing;
// what it did goes to `log`. Flag bit 0
// asks for the database file, bit 1 for its transaction log (same name, extension .log).
// QANTREL_INSPECT_COPY_DELAY_MS: a pause after the database copy, as a long copy takes.
// QANTREL_INSPECT_COPY_BYTES=N (decimal digits, any size): the database copy is instead N
// bytes of content anyone can recompute, so that a backup of a gigabyte is timed on a real
// gigabyte: byte i is byte (i mod 4) of the 32-bit little-endian word (i div 4) * 2654435761
// mod 2^32. So it starts 00 00 00 00  b1 79 37 9e  62 f3 6e 3c ... Any other value: that
// copy is not written, and the log says why.
void writeBackupCopies(const BackupRecord& record, std::string& log);
