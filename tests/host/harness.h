// The observing host: it loads the real QANTREL.DLL, redirects the DLL's imports of the
// platform calls that matter (boxes, window texts, window showing, library loading,
// allocation) to recorders, and merges them with the stand-in's journal into one ordered log.
//
// Texts shown to a person are recorded as the wide characters the platform got, and also in
// code page 936, the code page of the tests' own literals, so that a trace compares with
// them on any system.
#pragma once

#include <windows.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "contract.h"
#include "qantrel.h"
#include "catch.h"

struct WindowState {
    bool exists = false;
    bool visible = false;
    bool unicode = false;
    std::string caption;  // code page 936
    std::string text;     // of the message line, code page 936
    std::wstring wideCaption;
    std::wstring wideText;
    RECT rect = {};
};

struct Event {
    std::string kind;        // load, free, getproc, box, show, caption, entry, text, callback
    std::string name;        // library or entry point, box text, caption (936 for the last three)
    std::string title;       // box title, code page 936
    std::wstring wideText;   // box text or caption as shown
    std::wstring wideTitle;  // box title as shown
    long value = 0;          // box style, show command, record offset
    long result = 0;         // callback result, getproc found
    int popped = 0;          // callback argument bytes removed
    bool terminated = false;
    bool nullText = false;
    HWND owner = nullptr;
    DWORD thread = 0;
    std::vector<uint8_t> bytes;
    WindowState window;
};

struct HostState {
    std::mutex lock;
    std::vector<Event> events;
    std::deque<int> answers;     // answers to boxes, in order; then the defaults
    int questionAnswer = IDYES;  // default answer to a yes/no box
    bool libraryMissing = false;
    std::string variant;                // load this stand-in file instead of DBTL50T.DLL
    int allocationsBeforeFailure = -1;  // HeapAlloc from the DLL fails when this reaches 0
    bool failCreateDialog = false;
    std::function<void(const Event&)> onBox;  // runs while a box is "open"
    std::function<void(int)> onHostAction;    // a stand-in kActHost action
    std::function<void()> onShow;             // runs inside ShowWindow (from a callback)
    bool recording = true;                    // off: only the counters below move
    bool standinJournal = true;               // off: the stand-in's events are dropped
    std::atomic<int> loads{ 0 };              // successful loads of the tools library
    std::atomic<int> frees{ 0 };
    std::atomic<int> loaded{ 0 };  // loaded right now, and the most ever at once
    std::atomic<int> mostLoaded{ 0 };
    std::atomic<int> entryCalls[kEntryCount] = {};
    StandinScript script = {};
    HMODULE qantrel = nullptr;
    std::mutex heapLock;
    std::map<void*, size_t> liveBlocks;   // the module's heap blocks not yet freed
    std::atomic<int> passwordFreed{ 0 };  // blocks freed while still holding kPassword
    DWORD lastError = 0;                  // the thread's last error right after the last call
    std::vector<std::pair<const wchar_t*, size_t>> shownCopies;  // wide texts handed to the platform
    std::vector<std::string> ansiCalls;                          // ANSI functions the module called to show text
    std::vector<std::string> unwatched;  // imports that could show text without the host seeing it
};

extern HostState g_host;

// ---- Exports ----

struct ExportInfo {
    const char* name;
    int ordinal;
    int texts;    // text arguments before the option and the interactive switch
    bool option;  // UNLOADDB's byUnloadOption
};

extern const ExportInfo kExports[9];
const ExportInfo& exportInfo(const std::string& name);

// Calls an export with its text arguments (null allowed) and the interactive switch,
// checking that it removed exactly its own argument bytes.
int callExport(const std::string& name, const std::vector<const char*>& texts, int interactive,
               unsigned option = 0);
int callExportRaw(const std::string& name, const std::vector<uint32_t>& args, int* popped);

// ---- The watchdog ----
// A test that takes no step (a row or a call of an export begun) for kWatchdogSeconds, or the
// seconds QANTREL_TEST_WATCHDOG gives (0: none), is named on standard error with its row and
// its last step, and the process ends with kWatchdogExit: a hang then says where it hung.
inline constexpr DWORD kWatchdogSeconds = 30;
inline constexpr DWORD kWatchdogExit = 998;
void startWatchdog();
void stopWatchdog();
void watchdogStep(const std::string& step);
void watchdogRow(const std::string& row);  // UTF-8

// ---- Reading the log ----

std::vector<Event> events();
std::vector<Event> eventsOf(const std::string& kind);
std::vector<std::string> trace();  // one line per event, texts and text fields left out
std::vector<Event> boxes();
std::vector<std::wstring> shownTexts();      // each caption and box as a person reads it, in order
std::vector<uint8_t> lastRecord(int entry);  // the bytes the entry point last received
std::string textAt(int entry, int offset);   // the text behind a field in the last call
::testing::AssertionResult terminatedAt(int entry, int offset);  // says what it found
int countOf(const std::string& line);                            // occurrences of a trace line

WindowState moduleWindow();
void clearEvents();

// ---- Failures that read ----
// Texts of code page 936 (or lists of them) compared; a difference is told in UTF-8, with
// the lines that differ, and with lengths and the first differing byte instead of a long
// text in full.
std::string utf8(const std::string& text, UINT codePage = 936);
std::string utf8(const std::wstring& text);
std::wstring wide(const std::string& text, UINT codePage = 936);
std::string gbk(const std::wstring& text);  // code page 936, as the tests' literals are
std::wstring windowText(HWND window);
::testing::AssertionResult textsEqual(const char* expectedExpr, const char* actualExpr, const std::string& expected,
                                      const std::string& actual);
::testing::AssertionResult textsEqual(const char* expectedExpr, const char* actualExpr,
                                      const std::vector<std::string>& expected,
                                      const std::vector<std::string>& actual);
::testing::AssertionResult textsEqual(const char* expectedExpr, const char* actualExpr,
                                      const std::wstring& expected, const std::wstring& actual);
::testing::AssertionResult textsEqual(const char* expectedExpr, const char* actualExpr,
                                      const std::vector<std::wstring>& expected,
                                      const std::vector<std::wstring>& actual);
#define EXPECT_TEXT_EQ(expected, actual) EXPECT_PRED_FORMAT2(textsEqual, expected, actual)
#define ASSERT_TEXT_EQ(expected, actual) ASSERT_PRED_FORMAT2(textsEqual, expected, actual)

// A thread's last error in hex with what it is: a QANTREL_E_ code's name, success, or a
// value the host or the stand-in left on purpose ("0x5EED1002, left by the host's HeapFree").
std::string codeName(DWORD code);
::testing::AssertionResult codesEqual(const char* expectedExpr, const char* actualExpr, DWORD expected,
                                      DWORD actual);
#define EXPECT_CODE_EQ(expected, actual) EXPECT_PRED_FORMAT2(codesEqual, expected, actual)

// ---- Scripting the stand-in ----

EntryScript& script(int entry);
ScriptAction& addAction(int entry, int kind, int offset = 0, const char* text = nullptr);

// The memory [area, area + size) holds the text's bytes somewhere.
bool holdsText(const char* area, size_t size, const char* text);
// ... or kPassword, in its bytes or as UTF-16.
bool holdsPassword(const void* area, size_t size);

uint16_t u16(const std::vector<uint8_t>& bytes, size_t offset);
uint32_t u32(const std::vector<uint8_t>& bytes, size_t offset);
// [from, to) all zero; else names the first byte that is not, and its value.
::testing::AssertionResult zeroRange(const std::vector<uint8_t>& bytes, size_t from, size_t to);
::testing::AssertionResult inModule(uint32_t address);  // inside QANTREL.DLL's image

std::string box(const std::string& title, const std::string& text, int style);
std::string box(const Event& e);      // the same line for a recorded box
std::vector<std::string> boxLines();  // every box so far, as such lines

// Each row is refused before anything is loaded: with its one message while the window
// still exists when nInteractive is 1, silently for 0, 2 and -1.
struct Refusal {
    std::vector<const char*> args;
    const char* message;
};
void expectRefusals(const char* name, const std::vector<Refusal>& rows);
// The QANTREL_E_ code of a refusal's message (0: none such).
DWORD refusalCode(const std::string& message);

// Resets the script, the log and the platform answers before every test, and checks
// after every test that nothing of the module is left and the library was freed.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Each row of a table starts as a test starts: the checks of a test's end for the row
    // before it (a leak or a window left is named with that row), then a fresh set-up. The
    // row's name in code page 936.
    void startRow(const std::string& row);
    // Where the checks of a test's end run: after which row, or at the test's end.
    std::string rowNote() const;

private:
    std::string row_;
};

// The soak's sizes: short in the test command, long in the soak command, given on the
// test program's command line as --soak-calls=N --logged-soak-calls=N --race-rounds=N.
struct SoakSizes {
    int calls = 640;        // every export on every path, silent and interactive: 160 a round
    int loggedCalls = 480;  // the same with the operation log on
    int raceRounds = 200;   // three threads starting together
};
extern SoakSizes g_soakSizes;
void readSoakSizes(int argc, char** argv);

// What loading QANTREL.DLL itself did to the process, measured before the tests start.
struct LoadEffects {
    int threadsAdded = 0;
    int modulesAdded = 0;
    int windowsAdded = 0;
};
extern LoadEffects g_loadEffects;

// One call of each framed export that succeeds against an empty script, with where the
// callbacks sit in the record of its (last) operation.
struct ValidCall {
    const char* name;
    std::vector<const char*> args;
    int entry;
    int statusOffset;
    int confirmOffset;  // -1: none
    int reportOffset;
    bool takesPassword;  // kPassword is among the arguments
};
extern const std::vector<ValidCall> kValidCalls;
void PrintTo(const ValidCall& call, std::ostream* os);

// Common arguments.
extern const char kPassword[];
extern const char kEngineDefault[];     // the engine start line used when none is given
std::vector<const char*> backupArgs();  // C:\DB, demo.db, u1, secret, "", ""
