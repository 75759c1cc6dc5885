/*
 * qantrel.h - QANTREL.DLL, database maintenance for SQL Anywhere 5.0 hosts.
 *
 * Nine functions, stdcall (WINAPI), undecorated export names. Texts are zero-terminated, in
 * the system's ANSI code page (936, GBK, on a Simplified Chinese system), and must be whole
 * characters of it; a NULL text counts as empty. The last argument of every function is
 * nInteractive: exactly 1 shows the module's progress window and message boxes (Simplified
 * Chinese), any other value is silent. Questions from the tools library are asked in both.
 *
 * Result: 0 success, 1 failure (DBTVER: the tools library's version, or 0).
 * One call at a time per process: a call made while another is in progress (another thread,
 * a window procedure while a box is open, a callback) returns 1 at once and does nothing.
 *
 * Defaults: an empty (not blank) engine line is "C:\Sybase\SQL Anywhere 5.0\win32\dbeng50.exe".
 * Every text is trimmed; every text handed to DBTL50T.DLL must fit 255 bytes (the collation
 * label 9) and user ID, password and database path must not contain ';', else the call is
 * refused with result 1 before the tools library is loaded.
 *
 * Unattended runs: the environment variable QANTREL_LOG names a file to which every call
 * appends what happened (UTF-8, tab-separated, the password never written); QANTREL_CONFIRM
 * "yes" or "no" answers the tools library's questions without a box. Both are read at the
 * start of every call; unset, nothing changes. An exception raised inside a call and caught
 * by the host releases the call on its way (library freed, window gone, next call allowed).
 *
 * Why a call failed: every function sets the thread's last error just before it returns,
 * 0 after a success, else one of the QANTREL_E_ codes below (customer bit 29 set, so that
 * none is a Windows error). Read it at once after the call with GetLastError (VB6:
 * Err.LastDllError); FormatMessage with FORMAT_MESSAGE_FROM_HMODULE and QANTREL.DLL's module
 * handle gives its text in Simplified Chinese (LANG_CHINESE) or English (LANG_ENGLISH).
 */
#ifndef QANTREL_H
#define QANTREL_H

#include <windows.h>

/* ---- Reasons, in the thread's last error after a call that failed ---- */
/* An argument is missing (empty or blank). */
#define QANTREL_E_NO_DB_PATH            0x20000101L
#define QANTREL_E_NO_DB_FILE            0x20000102L
#define QANTREL_E_NO_ENGINE             0x20000103L
#define QANTREL_E_NO_USER_ID            0x20000104L
#define QANTREL_E_NO_PASSWORD           0x20000105L
#define QANTREL_E_NO_RELOAD_FILE        0x20000106L
#define QANTREL_E_NO_LOG_PATH           0x20000107L
#define QANTREL_E_NO_LOG_FILE           0x20000108L
#define QANTREL_E_NO_DB_LOG_FILE        0x20000109L
#define QANTREL_E_NO_ENGINE_FILE        0x2000010AL
/* A connection value holds ';', or a text is not whole characters of the ANSI code page. */
#define QANTREL_E_USER_ID_SEMICOLON     0x20000201L
#define QANTREL_E_PASSWORD_SEMICOLON    0x20000202L
#define QANTREL_E_DB_PATH_SEMICOLON     0x20000203L
#define QANTREL_E_BROKEN_CHARACTER      0x20000204L
/* A text does not fit the buffer that carries it to the tools library. */
#define QANTREL_E_OUTPUT_DIR_TOO_LONG   0x20000301L
#define QANTREL_E_CONNECTION_TOO_LONG   0x20000302L
#define QANTREL_E_ENGINE_TOO_LONG       0x20000303L
#define QANTREL_E_DB_FILE_TOO_LONG      0x20000304L
#define QANTREL_E_RELOAD_PATH_TOO_LONG  0x20000305L
#define QANTREL_E_LOG_PATH_TOO_LONG     0x20000306L
#define QANTREL_E_DB_LOG_PATH_TOO_LONG  0x20000307L
#define QANTREL_E_COLLATION_TOO_LONG    0x20000308L
/* The call itself. */
#define QANTREL_E_OUT_OF_MEMORY         0x20000401L
#define QANTREL_E_NO_WINDOW             0x20000402L
#define QANTREL_E_BUSY                  0x20000403L
/* The tools library. */
#define QANTREL_E_TOOLS_NOT_LOADED      0x20000501L
#define QANTREL_E_ENTRY_POINT_MISSING   0x20000502L
#define QANTREL_E_TOOLS_INIT_FAILED     0x20000503L
#define QANTREL_E_OPERATION_FAILED      0x20000504L
#define QANTREL_E_INFO_FAILED           0x20000505L
#define QANTREL_E_TOOLS_REPORTED_ERROR  0x20000506L
#define QANTREL_E_TOOLS_FINI_FAILED     0x20000507L
#define QANTREL_E_DECLINED              0x20000508L

#ifdef __cplusplus
extern "C" {
#endif

/* Back up a database. lpszOutputDir empty or blank: <lpszDbPath>\BACKUP. */
int WINAPI BACKUPDB(const char* lpszDbPath, const char* lpszDbFile, const char* lpszUserId,
                    const char* lpszPassword, const char* lpszOutputDir, const char* lpszEngine,
                    int nInteractive);

/* The backup request with the restore texts and confirm title; same arguments and defaults. */
int WINAPI RESTOREDB(const char* lpszDbPath, const char* lpszDbFile, const char* lpszUserId,
                     const char* lpszPassword, const char* lpszOutputDir, const char* lpszEngine,
                     int nInteractive);

/* Unload data and write a reload script. Output dir default <lpszDbPath>\UNLOAD, reload file
   default "RELOAD.SQL" (always placed under the output dir); bit 0 of byUnloadOption is passed. */
int WINAPI UNLOADDB(const char* lpszDbPath, const char* lpszDbFile, const char* lpszUserId,
                    const char* lpszPassword, const char* lpszOutputDir, const char* lpszReloadFile,
                    const char* lpszEngine, unsigned int byUnloadOption, int nInteractive);

/* Translate a transaction log into SQL. Output dir default <lpszLogPath>\UNLOAD, SQL file
   default "TDRELOAD.SQL". No user, password or engine. */
int WINAPI TRANSLOG(const char* lpszLogPath, const char* lpszLogFile, const char* lpszOutputDir,
                    const char* lpszReloadFile, int nInteractive);

/* Truncate a database's transaction log. */
int WINAPI TRUNCLOG(const char* lpszDbPath, const char* lpszDbFile, const char* lpszUserId,
                    const char* lpszPassword, const char* lpszEngine, int nInteractive);

/* Create a database. Log file default "DBLOG.LOG" (alone when lpszLogPath is empty),
   collation default "850" (a blank label sends an empty one). */
int WINAPI CREATEDB(const char* lpszDbPath, const char* lpszDbFile, const char* lpszLogPath,
                    const char* lpszLogFile, const char* lpszCollation, const char* lpszEngine,
                    int nInteractive);

/* The tools library's version (all 32 bits), or 0 when DBTL50T.DLL or its entry is missing. */
int WINAPI DBTVER(int nInteractive);

/* Erase a database. Answering No to the erase question makes the call fail (1). */
int WINAPI ERASEDB(const char* lpszDbPath, const char* lpszDbFile, int nInteractive);

/* Validate a database. */
int WINAPI VALIDATEDB(const char* lpszDbPath, const char* lpszDbFile, const char* lpszUserId,
                      const char* lpszPassword, const char* lpszEngine, int nInteractive);

#ifdef __cplusplus
}
#endif

#endif /* QANTREL_H */
