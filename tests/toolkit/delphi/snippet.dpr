{ The guides' Delphi snippet, compiled as Delphi 2009 and later compile it: string is
  UnicodeString (Free Pascal's delphiunicode mode), so a password must go through AnsiString, or
  PAnsiChar would hand the DLL the first letter and a NUL. Ends with exit code 0 when the
  password arrives whole, else the number of the first check that failed. }
program snippet;

{$APPTYPE CONSOLE}
{$PACKRECORDS C}

uses
  Windows, Qantrel;

type
  { The stand-in's script, as the C contract lays it out. }
  TBenchAction = record
    Kind, Offset: Integer;
    Text: PAnsiChar;
    Count, Source, Tag: Integer;
    Block: array[0..13] of Byte;
  end;
  TBenchEntryScript = record
    Result: LongInt;
    ActionCount: Integer;
    Actions: array[0..7] of TBenchAction;
  end;
  TBenchEvent = record
    Kind, Entry: Integer;
    Bytes: Pointer;
    Size: Cardinal;
    Offset: Integer;
    Text: PAnsiChar;
    Terminated, Result, Popped: Integer;
  end;
  PBenchEvent = ^TBenchEvent;
  TBench = record
    Scripts: array[0..10] of TBenchEntryScript;
    Report: procedure(Event: PBenchEvent); cdecl;
    HostAction: Pointer;
  end;
  TStandinAttach = procedure(Bench: Pointer); stdcall;

const
  EntryBackup = 2;
  EvText = 1;
  ConnectionOffset = 6;  { the backup record's connection string }

var
  Bench: TBench;
  Attach: TStandinAttach;
  Connection: AnsiString;
  Failed: Integer = 0;

procedure Report(Event: PBenchEvent); cdecl;
begin
  if (Event^.Kind = EvText) and (Event^.Entry = EntryBackup) and (Event^.Offset = ConnectionOffset) then
    Connection := Event^.Text;
end;

procedure Check(Ok: Boolean; Number: Integer);
begin
  if (not Ok) and (Failed = 0) then
    Failed := Number;
end;

var
  Pwd: string;
  Code: DWORD;

begin
  Check(SizeOf(Char) = 2, 100);  { string is UnicodeString here, as in Delphi 2009 and later }
  FillChar(Bench, SizeOf(Bench), 0);
  Bench.Report := @Report;
  Attach := TStandinAttach(GetProcAddress(LoadLibrary('DBTL50T.DLL'), 'StandinAttach'));
  Check(Assigned(Attach), 101);
  if Assigned(Attach) then
    Attach(@Bench);

  { The snippet as the guides give it. }
  Pwd := 's3cr3t';
  Code := 0;
  if BACKUPDB('C:\DATA', 'sales.db', 'dba', PAnsiChar(AnsiString(Pwd)), '', '', 0) <> 0 then
  begin
    Code := GetLastError;   { at once }
  end;
  Check(Code = 0, 1);
  Check(Pos(AnsiString('UID=dba;PWD=s3cr3t;'), Connection) = 1, 2);

  { A ';' in the password reaches the DLL too, and is refused. }
  Pwd := 'p;w';
  Code := 0;
  if BACKUPDB('C:\DATA', 'sales.db', 'dba', PAnsiChar(AnsiString(Pwd)), '', '', 0) <> 0 then
  begin
    Code := GetLastError;   { at once }
  end;
  Check(Code = QANTREL_E_PASSWORD_SEMICOLON, 3);

  if Failed <> 0 then
    WriteLn('delphi snippet: check ', Failed, ' failed; the tools library got "', Connection, '"')
  else
    WriteLn('delphi snippet: the password arrived whole through PAnsiChar(AnsiString(Pwd))');
  Halt(Failed);
end.
