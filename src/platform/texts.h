// Every text the module shows, in one place (code page 936 in the binary). The message
// boxes' titles, the captions of the progress window, and the messages of the checks.
#pragma once

// The code page of every text below, whatever the system's: they are converted from it
// wherever they are shown or logged.
inline constexpr unsigned kTextsCodePage = 936;

// ---- Shared by every operation ----
inline constexpr char kTitleError[] = "错误";
inline constexpr char kOutOfMemory[] = "内存不够!";

// Checks of the callers' arguments.
inline constexpr char kNoDbPath[] = "没有指定数据库路径!";
inline constexpr char kNoDbFile[] = "没有指定数据库文件名!";
inline constexpr char kNoEngine[] = "没有指定数据库引擎路径!";
inline constexpr char kNoUserId[] = "没有指定用户名!";
inline constexpr char kNoPassword[] = "没有指定密码!";
inline constexpr char kNoReloadFile[] = "没有指定重装SQL文件名!";
inline constexpr char kNoLogPath[] = "没有指定日志文件路径!";
inline constexpr char kNoLogFile[] = "没有指定日志文件名!";
inline constexpr char kNoDbLogFile[] = "没有指定数据库日志文件名!";
inline constexpr char kNoEngineFile[] = "没有指定数据库引擎文件名!";

// A ';' would end a connection parameter early and let the rest add or override one.
inline constexpr char kUserIdSemicolon[] = "用户名不能包含分号!";
inline constexpr char kPasswordSemicolon[] = "密码不能包含分号!";
inline constexpr char kDbPathSemicolon[] = "数据库路径不能包含分号!";

// Texts too long for the fixed buffer that carries them to the tools library.
inline constexpr char kOutputDirTooLong[] = "输出目录路径太长!";
inline constexpr char kConnectionTooLong[] = "数据库连接字符串太长!";
inline constexpr char kEngineTooLong[] = "数据库引擎路径太长!";
inline constexpr char kDbFileTooLong[] = "数据库文件路径太长!";
inline constexpr char kReloadPathTooLong[] = "重装SQL文件路径太长!";
inline constexpr char kLogPathTooLong[] = "日志文件路径太长!";
inline constexpr char kDbLogPathTooLong[] = "数据库日志文件路径太长!";
inline constexpr char kCollationTooLong[] = "排序规则标签太长!";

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

inline constexpr OperationTexts kBackupTexts = { "正在备份数据库", "备份数据库", "备份数据库文件成功!", "备份数据库文件失败!" };
inline constexpr OperationTexts kRestoreTexts = { "正在恢复数据库", "恢复数据库", "恢复数据库文件成功!", "恢复数据库文件失败!" };
inline constexpr OperationTexts kUnloadTexts = { "正在卸载数据库数据", "卸载数据", "卸载数据库数据成功!", "卸载数据库数据失败!" };
inline constexpr OperationTexts kTranslateTexts = { "正在转换日志文件", "转换日志文件", "转换日志文件成功!", "转换日志文件失败!" };
inline constexpr OperationTexts kTruncateTexts = { "正在截断日志文件", "截断日志文件", "截断日志文件成功!", "截断日志文件失败!" };
inline constexpr OperationTexts kCreateTexts = { "正在创建数据库", "创建数据库", "创建数据库成功!", "创建数据库失败!" };
inline constexpr OperationTexts kEraseTexts = { "正在删除数据库", "删除数据库", "删除数据库成功!", "删除数据库失败!" };
// "Validate" stays in Latin letters in the module's own texts.
inline constexpr OperationTexts kValidateTexts = { "正在Validate数据库", "Validate数据库", "Validate数据库成功!", "Validate数据库失败!" };

// UNLOADDB's first tools call, DBInfo, has a caption and failure of its own.
inline constexpr char kInfoCaption[] = "正在读取数据库信息";
inline constexpr char kInfoFailed[] = "读数据库信息失败!";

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
inline constexpr char kLogCutMark[] = " [...cut]";
