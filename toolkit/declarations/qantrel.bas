Attribute VB_Name = "Qantrel"
' QANTREL.DLL for Visual Basic 6. VB converts each String to ANSI with the system's code
' page, so Chinese paths reach the DLL intact only on a code page 936 system.
' nInteractive must be exactly 1 for the progress window and the Chinese message boxes;
' VB's True is -1, which is silent: pass 1, not True.
' Result: 0 success, 1 failure, so "If BACKUPDB(...) Then" is true when the call FAILED;
' test "If BACKUPDB(...) = 0 Then" for success. DBTVER returns the tools library's version
' (0: not found).
Option Explicit

Public Declare Function BACKUPDB Lib "QANTREL.DLL" (ByVal lpszDbPath As String, ByVal lpszDbFile As String, ByVal lpszUserId As String, ByVal lpszPassword As String, ByVal lpszOutputDir As String, ByVal lpszEngine As String, ByVal nInteractive As Long) As Long
Public Declare Function CREATEDB Lib "QANTREL.DLL" (ByVal lpszDbPath As String, ByVal lpszDbFile As String, ByVal lpszLogPath As String, ByVal lpszLogFile As String, ByVal lpszCollation As String, ByVal lpszEngine As String, ByVal nInteractive As Long) As Long
Public Declare Function DBTVER Lib "QANTREL.DLL" (ByVal nInteractive As Long) As Long
Public Declare Function ERASEDB Lib "QANTREL.DLL" (ByVal lpszDbPath As String, ByVal lpszDbFile As String, ByVal nInteractive As Long) As Long
Public Declare Function RESTOREDB Lib "QANTREL.DLL" (ByVal lpszDbPath As String, ByVal lpszDbFile As String, ByVal lpszUserId As String, ByVal lpszPassword As String, ByVal lpszOutputDir As String, ByVal lpszEngine As String, ByVal nInteractive As Long) As Long
Public Declare Function TRANSLOG Lib "QANTREL.DLL" (ByVal lpszLogPath As String, ByVal lpszLogFile As String, ByVal lpszOutputDir As String, ByVal lpszReloadFile As String, ByVal nInteractive As Long) As Long
Public Declare Function TRUNCLOG Lib "QANTREL.DLL" (ByVal lpszDbPath As String, ByVal lpszDbFile As String, ByVal lpszUserId As String, ByVal lpszPassword As String, ByVal lpszEngine As String, ByVal nInteractive As Long) As Long
Public Declare Function UNLOADDB Lib "QANTREL.DLL" (ByVal lpszDbPath As String, ByVal lpszDbFile As String, ByVal lpszUserId As String, ByVal lpszPassword As String, ByVal lpszOutputDir As String, ByVal lpszReloadFile As String, ByVal lpszEngine As String, ByVal byUnloadOption As Long, ByVal nInteractive As Long) As Long
Public Declare Function VALIDATEDB Lib "QANTREL.DLL" (ByVal lpszDbPath As String, ByVal lpszDbFile As String, ByVal lpszUserId As String, ByVal lpszPassword As String, ByVal lpszEngine As String, ByVal nInteractive As Long) As Long

' Why a call failed: read Err.LastDllError at once after the call (0 after a success).
' QantrelReason gives the reason's words from QANTREL.DLL's message table, in the language
' asked for (&H804 Simplified Chinese, &H409 English; 0: the user's own).
Public Const QANTREL_E_NO_DB_PATH As Long = &H20000101
Public Const QANTREL_E_NO_DB_FILE As Long = &H20000102
Public Const QANTREL_E_NO_ENGINE As Long = &H20000103
Public Const QANTREL_E_NO_USER_ID As Long = &H20000104
Public Const QANTREL_E_NO_PASSWORD As Long = &H20000105
Public Const QANTREL_E_NO_RELOAD_FILE As Long = &H20000106
Public Const QANTREL_E_NO_LOG_PATH As Long = &H20000107
Public Const QANTREL_E_NO_LOG_FILE As Long = &H20000108
Public Const QANTREL_E_NO_DB_LOG_FILE As Long = &H20000109
Public Const QANTREL_E_NO_ENGINE_FILE As Long = &H2000010A
Public Const QANTREL_E_USER_ID_SEMICOLON As Long = &H20000201
Public Const QANTREL_E_PASSWORD_SEMICOLON As Long = &H20000202
Public Const QANTREL_E_DB_PATH_SEMICOLON As Long = &H20000203
Public Const QANTREL_E_BROKEN_CHARACTER As Long = &H20000204
Public Const QANTREL_E_OUTPUT_DIR_TOO_LONG As Long = &H20000301
Public Const QANTREL_E_CONNECTION_TOO_LONG As Long = &H20000302
Public Const QANTREL_E_ENGINE_TOO_LONG As Long = &H20000303
Public Const QANTREL_E_DB_FILE_TOO_LONG As Long = &H20000304
Public Const QANTREL_E_RELOAD_PATH_TOO_LONG As Long = &H20000305
Public Const QANTREL_E_LOG_PATH_TOO_LONG As Long = &H20000306
Public Const QANTREL_E_DB_LOG_PATH_TOO_LONG As Long = &H20000307
Public Const QANTREL_E_COLLATION_TOO_LONG As Long = &H20000308
Public Const QANTREL_E_OUT_OF_MEMORY As Long = &H20000401
Public Const QANTREL_E_NO_WINDOW As Long = &H20000402
Public Const QANTREL_E_BUSY As Long = &H20000403
Public Const QANTREL_E_TOOLS_NOT_LOADED As Long = &H20000501
Public Const QANTREL_E_ENTRY_POINT_MISSING As Long = &H20000502
Public Const QANTREL_E_TOOLS_INIT_FAILED As Long = &H20000503
Public Const QANTREL_E_OPERATION_FAILED As Long = &H20000504
Public Const QANTREL_E_INFO_FAILED As Long = &H20000505
Public Const QANTREL_E_TOOLS_REPORTED_ERROR As Long = &H20000506
Public Const QANTREL_E_TOOLS_FINI_FAILED As Long = &H20000507
Public Const QANTREL_E_DECLINED As Long = &H20000508

Private Declare Function GetModuleHandle Lib "kernel32" Alias "GetModuleHandleA" (ByVal lpModuleName As String) As Long
Private Declare Function FormatMessage Lib "kernel32" Alias "FormatMessageA" (ByVal dwFlags As Long, ByVal lpSource As Long, ByVal dwMessageId As Long, ByVal dwLanguageId As Long, ByVal lpBuffer As String, ByVal nSize As Long, ByVal Arguments As Long) As Long

Public Function QantrelReason(ByVal nCode As Long, Optional ByVal nLanguage As Long = 0) As String
    Const FORMAT_MESSAGE_FROM_HMODULE As Long = &H800
    Const FORMAT_MESSAGE_IGNORE_INSERTS As Long = &H200
    Dim sText As String, nLength As Long
    sText = String$(512, vbNullChar)
    nLength = FormatMessage(FORMAT_MESSAGE_FROM_HMODULE Or FORMAT_MESSAGE_IGNORE_INSERTS, GetModuleHandle("QANTREL.DLL"), nCode, nLanguage, sText, 512, 0)
    ' nLength counts the bytes of the ANSI text, which VB has turned back into characters: a
    ' Chinese character is two bytes and one character, so the text ends at the first NUL.
    QantrelReason = Left$(sText, InStr(sText & vbNullChar, vbNullChar) - 1)
End Function
