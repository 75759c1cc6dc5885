{ The guides' Delphi lines, compiled as Delphi 2009 and later compile them: string is
  UnicodeString there, so the password is held in an AnsiString for PAnsiChar. Run against
  the request inspector, which says whether the password arrived whole. }
program snippet;

{$mode delphiunicode}
{$APPTYPE CONSOLE}

uses
  Windows, Qantrel;

{$IF SizeOf(Char) <> 2}
  {$ERROR string must hold UTF-16 characters, as in Delphi 2009 and later}
{$ENDIF}

var
  Pwd: AnsiString;
  Code: DWORD;

begin
  Pwd := 'Nacht-2026';
  if BACKUPDB('C:\DATA', 'sales.db', 'dba', PAnsiChar(Pwd), '', '', 0) <> 0 then
  begin
    Code := GetLastError;   { at once }
    if Code = QANTREL_E_DECLINED then
      WriteLn('delphi snippet: declined');
    Halt(1);
  end;
  WriteLn('delphi snippet: BACKUPDB succeeded');
end.
