// What the backup set's tests share: a dated backup as qantrel.exe runs it with the request
// inspector, check, the folders a directory holds, and old backups made as a run leaves them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "manifest.h"

extern const char kInspectorPassword[];  // QANTREL_PASSWORD=... the inspector is given

// `backup --dated --yes` of C:\DB\demo.db into `out`, with these arguments more.
std::vector<std::string> backupInto(const std::string& out, const std::vector<std::string>& more);
// The environment of a run with the inspector: a password, no questions; `env` added first.
std::vector<std::string> inspectorEnv(std::vector<std::string> env);
ProgramRun backup(const std::string& out, const std::vector<std::string>& more,
                  const std::vector<std::string>& env = {});
ProgramRun check(const std::string& out, const std::vector<std::string>& more = {});

std::vector<std::string> datedIn(const std::string& folder);     // folders of the dated form
std::vector<std::string> finishedIn(const std::string& folder);  // those with a whole manifest, sorted

// An old backup as a run leaves it: its two copies, then its manifest; its folder's path.
std::string finishedBackup(const std::string& out, const std::string& name, bool verified = false,
                           const std::wstring& database = L"C:\\DB\\demo.db");
// The manifest of `folder` read, changed and written back whole.
void rewriteManifest(const std::string& folder, const std::function<void(Manifest&)>& change);
// A file as a manifest would list it: its size, digest, identity and time.
ListedFile listedAs(const std::string& path, const std::wstring& name);

// The dated folder a run has made in `out` since `before` (holding `holding`, when given),
// waited for up to five seconds; empty when none showed.
std::string folderAppearing(const std::string& out, const std::vector<std::string>& before = {},
                            const char* holding = "");
