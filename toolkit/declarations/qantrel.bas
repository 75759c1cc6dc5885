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
