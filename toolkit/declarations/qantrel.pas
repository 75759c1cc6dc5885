{ QANTREL.DLL for Delphi. Texts are PAnsiChar in code page 936; nil counts as empty.
  Result: 0 success, 1 failure; DBTVER returns the tools library's version (0: not found).
  nInteractive = 1 shows the DLL's progress window and Chinese message boxes; 0 is silent. }
unit Qantrel;

interface

function BACKUPDB(lpszDbPath, lpszDbFile, lpszUserId, lpszPassword, lpszOutputDir,
  lpszEngine: PAnsiChar; nInteractive: Integer): Integer; stdcall;
function CREATEDB(lpszDbPath, lpszDbFile, lpszLogPath, lpszLogFile, lpszCollation,
  lpszEngine: PAnsiChar; nInteractive: Integer): Integer; stdcall;
function DBTVER(nInteractive: Integer): Integer; stdcall;
function ERASEDB(lpszDbPath, lpszDbFile: PAnsiChar; nInteractive: Integer): Integer; stdcall;
function RESTOREDB(lpszDbPath, lpszDbFile, lpszUserId, lpszPassword, lpszOutputDir,
  lpszEngine: PAnsiChar; nInteractive: Integer): Integer; stdcall;
function TRANSLOG(lpszLogPath, lpszLogFile, lpszOutputDir, lpszReloadFile: PAnsiChar;
  nInteractive: Integer): Integer; stdcall;
function TRUNCLOG(lpszDbPath, lpszDbFile, lpszUserId, lpszPassword, lpszEngine: PAnsiChar;
  nInteractive: Integer): Integer; stdcall;
function UNLOADDB(lpszDbPath, lpszDbFile, lpszUserId, lpszPassword, lpszOutputDir,
  lpszReloadFile, lpszEngine: PAnsiChar; byUnloadOption: Cardinal;
  nInteractive: Integer): Integer; stdcall;
function VALIDATEDB(lpszDbPath, lpszDbFile, lpszUserId, lpszPassword, lpszEngine: PAnsiChar;
  nInteractive: Integer): Integer; stdcall;

implementation

const
  QantrelDll = 'QANTREL.DLL';

function BACKUPDB; external QantrelDll name 'BACKUPDB';
function CREATEDB; external QantrelDll name 'CREATEDB';
function DBTVER; external QantrelDll name 'DBTVER';
function ERASEDB; external QantrelDll name 'ERASEDB';
function RESTOREDB; external QantrelDll name 'RESTOREDB';
function TRANSLOG; external QantrelDll name 'TRANSLOG';
function TRUNCLOG; external QantrelDll name 'TRUNCLOG';
function UNLOADDB; external QantrelDll name 'UNLOADDB';
function VALIDATEDB; external QantrelDll name 'VALIDATEDB';

end.
