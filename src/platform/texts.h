// Every text the module shows, in one place (code page 936 in the binary). The message
// boxes' titles, the captions of the progress window, and the messages of the checks.
#pragma once

#include "qantrel.h"

// The code page of every text below, whatever the system's: they are converted from it
// wherever they are shown or logged.
inline constexpr unsigned kTextsCodePage = 936;

// Why a call did not succeed: the code the caller reads as the thread's last error, and the
// text the module shows and logs for it.
struct Reason {
    unsigned long dwCode;
    const char* pszText;
};

// ---- Shared by every operation ----
inline constexpr char kTitleError[] = "错误";
inline constexpr Reason kOutOfMemory = { QANTREL_E_OUT_OF_MEMORY, "内存不够!" };
// No progress window: the user is told as when there is no memory for it.
inline constexpr Reason kNoWindow = { QANTREL_E_NO_WINDOW, "内存不够!" };

// Checks of the callers' arguments.
inline constexpr Reason kNoDbPath = { QANTREL_E_NO_DB_PATH, "没有指定数据库路径!" };
inline constexpr Reason kNoDbFile = { QANTREL_E_NO_DB_FILE, "没有指定数据库文件名!" };
inline constexpr Reason kNoEngine = { QANTREL_E_NO_ENGINE, "没有指定数据库引擎路径!" };
inline constexpr Reason kNoUserId = { QANTREL_E_NO_USER_ID, "没有指定用户名!" };
inline constexpr Reason kNoPassword = { QANTREL_E_NO_PASSWORD, "没有指定密码!" };
inline constexpr Reason kNoReloadFile = { QANTREL_E_NO_RELOAD_FILE, "没有指定重装SQL文件名!" };
inline constexpr Reason kNoLogPath = { QANTREL_E_NO_LOG_PATH, "没有指定日志文件路径!" };
inline constexpr Reason kNoLogFile = { QANTREL_E_NO_LOG_FILE, "没有指定日志文件名!" };
inline constexpr Reason kNoDbLogFile = { QANTREL_E_NO_DB_LOG_FILE, "没有指定数据库日志文件名!" };
inline constexpr Reason kNoEngineFile = { QANTREL_E_NO_ENGINE_FILE, "没有指定数据库引擎文件名!" };

// A ';' would end a connection parameter early and let the rest add or override one.
inline constexpr Reason kUserIdSemicolon = { QANTREL_E_USER_ID_SEMICOLON, "用户名不能包含分号!" };
inline constexpr Reason kPasswordSemicolon = { QANTREL_E_PASSWORD_SEMICOLON, "密码不能包含分号!" };
inline constexpr Reason kDbPathSemicolon = { QANTREL_E_DB_PATH_SEMICOLON, "数据库路径不能包含分号!" };
// A lead byte without its trail byte would take the separator or ';' after it with it.
inline constexpr Reason kBrokenCharacter = { QANTREL_E_BROKEN_CHARACTER, "参数包含不完整的字符!" };

// Texts too long for the fixed buffer that carries them to the tools library.
inline constexpr Reason kOutputDirTooLong = { QANTREL_E_OUTPUT_DIR_TOO_LONG, "输出目录路径太长!" };
inline constexpr Reason kConnectionTooLong = { QANTREL_E_CONNECTION_TOO_LONG,
                                               "数据库连接字符串太长!" };
inline constexpr Reason kEngineTooLong = { QANTREL_E_ENGINE_TOO_LONG, "数据库引擎路径太长!" };
inline constexpr Reason kDbFileTooLong = { QANTREL_E_DB_FILE_TOO_LONG, "数据库文件路径太长!" };
inline constexpr Reason kReloadPathTooLong = { QANTREL_E_RELOAD_PATH_TOO_LONG,
                                               "重装SQL文件路径太长!" };
inline constexpr Reason kLogPathTooLong = { QANTREL_E_LOG_PATH_TOO_LONG, "日志文件路径太长!" };
inline constexpr Reason kDbLogPathTooLong = { QANTREL_E_DB_LOG_PATH_TOO_LONG,
                                              "数据库日志文件路径太长!" };
inline constexpr Reason kCollationTooLong = { QANTREL_E_COLLATION_TOO_LONG, "排序规则标签太长!" };

// The binding: "装入" + file name + "失败!", and the entry point + "地址错误!".
inline constexpr char kLoadFailedBefore[] = "装入";
inline constexpr char kLoadFailedAfter[] = "失败!";
inline constexpr char kMissingEntryAfter[] = "地址错误!";

// Titles of the tools library's questions, per confirm callback.
inline constexpr char kQuestionBackup[] = "备份数据库";
inline constexpr char kQuestionRestore[] = "恢复数据库文件";
inline constexpr char kQuestionUnload[] = "卸载数据";
inline constexpr char kQuestionTranslate[] = "转换日志文件";
inline constexpr char kQuestionErase[] = "删除数据库文件";

// ---- Each operation: caption of the progress window, box title, success, failure ----
struct OperationTexts {
    const char* pszCaption;
    const char* pszTitle;
    const char* pszSuccess;
    const char* pszFailure;
};

inline constexpr OperationTexts kBackupTexts = { "正在备份数据库", "备份数据库",
                                                 "备份数据库文件成功!", "备份数据库文件失败!" };
inline constexpr OperationTexts kRestoreTexts = { "正在恢复数据库", "恢复数据库",
                                                  "恢复数据库文件成功!", "恢复数据库文件失败!" };
inline constexpr OperationTexts kUnloadTexts = { "正在卸载数据库数据", "卸载数据",
                                                 "卸载数据库数据成功!", "卸载数据库数据失败!" };
inline constexpr OperationTexts kTranslateTexts = { "正在转换日志文件", "转换日志文件",
                                                    "转换日志文件成功!", "转换日志文件失败!" };
inline constexpr OperationTexts kTruncateTexts = { "正在截断日志文件", "截断日志文件",
                                                   "截断日志文件成功!", "截断日志文件失败!" };
inline constexpr OperationTexts kCreateTexts = { "正在创建数据库", "创建数据库", "创建数据库成功!",
                                                 "创建数据库失败!" };
inline constexpr OperationTexts kEraseTexts = { "正在删除数据库", "删除数据库", "删除数据库成功!",
                                                "删除数据库失败!" };
// "Validate" stays in Latin letters in the module's own texts.
inline constexpr OperationTexts kValidateTexts = { "正在Validate数据库", "Validate数据库",
                                                   "Validate数据库成功!", "Validate数据库失败!" };

// UNLOADDB's first tools call, DBInfo, has a caption and failure of its own.
inline constexpr char kInfoCaption[] = "正在读取数据库信息";
inline constexpr Reason kInfoFailed = { QANTREL_E_INFO_FAILED, "读数据库信息失败!" };

// ---- The operation log's own words (it writes the texts above as they are shown) ----
inline constexpr char kLogBusy[] = "another call is in progress";
inline constexpr char kLogLoaded[] = "%s loaded";
inline constexpr char kLogNotLoaded[] = "%s not loaded, error %lu";
inline constexpr char kLogToolsResult[] = "%s -> %ld";
inline constexpr char kLogException[] = "0x%08lX, the call was released on its way to the host";
inline constexpr char kLogYesBySetting[] = "yes, by QANTREL_CONFIRM";
inline constexpr char kLogNoBySetting[] = "no, by QANTREL_CONFIRM";
inline constexpr char kLogYesByUser[] = "yes, by the user";
inline constexpr char kLogNoByUser[] = "no, by the user";
inline constexpr char kLogNoBoxOpened[] = "no: the question box could not be opened, error %lu";
inline constexpr char kLogResultWithCode[] = "%d, reason 0x%08lX";
inline constexpr char kLogWindowNotAllocated[] = "no memory for the progress window";
inline constexpr char kLogWindowNotCreated[] = "the progress window could not be created, error %lu";
inline constexpr char kLogNoWindowSilent[] =
    "no progress window (it could not be created, error %lu): the silent call goes on without it";
