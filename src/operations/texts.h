// Messages that several operations share. All are shown under "错误" with style 16.
#pragma once

// Checks of the callers' arguments.
inline constexpr char kNoDbPath[] = "没有指定数据库路径!";
inline constexpr char kNoDbFile[] = "没有指定数据库文件名!";
inline constexpr char kNoEngine[] = "没有指定数据库引擎路径!";
inline constexpr char kNoUserId[] = "没有指定用户名!";
inline constexpr char kNoPassword[] = "没有指定密码!";
inline constexpr char kNoReloadFile[] = "没有指定重装SQL文件名!";

// Texts too long for the fixed buffer that carries them to the tools library.
inline constexpr char kOutputDirTooLong[] = "输出目录路径太长!";
inline constexpr char kConnectionTooLong[] = "数据库连接字符串太长!";
inline constexpr char kEngineTooLong[] = "数据库引擎路径太长!";
inline constexpr char kDbFileTooLong[] = "数据库文件路径太长!";
inline constexpr char kReloadPathTooLong[] = "重装SQL文件路径太长!";
