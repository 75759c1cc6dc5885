Attribute VB_Name = "Qantrel"
' QANTREL.DLL for Visual Basic 6. Texts go out as ANSI (code page 936) strings.
' Result: 0 success, 1 failure; DBTVER returns the tools library's version (0: not found).
' nInteractive = 1 shows the DLL's progress window and Chinese message boxes; 0 is silent.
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
