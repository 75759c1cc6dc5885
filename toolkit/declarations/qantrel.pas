{ QANTREL.DLL for Delphi. Texts are PAnsiChar in the system's ANSI code page (936 on a
  Simplified Chinese system): pass an AnsiString, PAnsiChar(AnsiString(S)) for a string of
  Delphi 2009 and later; nil counts as empty.
  Result: 0 success, 1 failure; DBTVER returns the tools library's version (0: not found).
  nInteractive = 1 shows the DLL's progress window and Chinese message boxes; 0 is silent. }
unit Qantrel;

interface

{ Why a call failed: GetLastError at once after the call (0 after a success). The words:
  FormatMessage with FORMAT_MESSAGE_FROM_HMODULE and GetModuleHandle('QANTREL.DLL'). }
const
  QANTREL_E_NO_DB_PATH = $20000101;
  QANTREL_E_NO_DB_FILE = $20000102;
  QANTREL_E_NO_ENGINE = $20000103;
  QANTREL_E_NO_USER_ID = $20000104;
  QANTREL_E_NO_PASSWORD = $20000105;
  QANTREL_E_NO_RELOAD_FILE = $20000106;
  QANTREL_E_NO_LOG_PATH = $20000107;
  QANTREL_E_NO_LOG_FILE = $20000108;
  QANTREL_E_NO_DB_LOG_FILE = $20000109;
  QANTREL_E_NO_ENGINE_FILE = $2000010A;
  QANTREL_E_USER_ID_SEMICOLON = $20000201;
  QANTREL_E_PASSWORD_SEMICOLON = $20000202;
  QANTREL_E_DB_PATH_SEMICOLON = $20000203;
  QANTREL_E_BROKEN_CHARACTER = $20000204;
  QANTREL_E_OUTPUT_DIR_TOO_LONG = $20000301;
  QANTREL_E_CONNECTION_TOO_LONG = $20000302;
  QANTREL_E_ENGINE_TOO_LONG = $20000303;
  QANTREL_E_DB_FILE_TOO_LONG = $20000304;
  QANTREL_E_RELOAD_PATH_TOO_LONG = $20000305;
  QANTREL_E_LOG_PATH_TOO_LONG = $20000306;
  QANTREL_E_DB_LOG_PATH_TOO_LONG = $20000307;
  QANTREL_E_COLLATION_TOO_LONG = $20000308;
  QANTREL_E_OUT_OF_MEMORY = $20000401;
  QANTREL_E_NO_WINDOW = $20000402;
  QANTREL_E_BUSY = $20000403;
  QANTREL_E_TOOLS_NOT_LOADED = $20000501;
  QANTREL_E_ENTRY_POINT_MISSING = $20000502;
  QANTREL_E_TOOLS_INIT_FAILED = $20000503;
  QANTREL_E_OPERATION_FAILED = $20000504;
  QANTREL_E_INFO_FAILED = $20000505;
  QANTREL_E_TOOLS_REPORTED_ERROR = $20000506;
  QANTREL_E_TOOLS_FINI_FAILED = $20000507;
  QANTREL_E_DECLINED = $20000508;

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
