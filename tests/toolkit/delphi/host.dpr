{ A Delphi-dialect host: the Qantrel unit linked into a Windows program. It scripts the
  stand-in tools library, calls all nine functions through the unit and ends with exit
  code 0 when every result and tools call is as scripted, else the number of the first
  check that failed. }
program host;

{$APPTYPE CONSOLE}
{$PACKRECORDS C}

uses
  Windows, Qantrel;

type
  { The stand-in's script, as the C contract lays it out. }
  TScriptAction = record
    Kind, Offset: Integer;
    Text: PAnsiChar;
    Count, Source, Tag: Integer;
    Block: array[0..13] of Byte;
  end;
  TEntryScript = record
    Result: LongInt;
    ActionCount: Integer;
    Actions: array[0..7] of TScriptAction;
  end;
  TStandinEvent = record
    Kind, Entry: Integer;
    Bytes: Pointer;
    Size: Cardinal;
    Offset: Integer;
    Text: PAnsiChar;
    Terminated, Result, Popped: Integer;
  end;
  PStandinEvent = ^TStandinEvent;
  TStandinScript = record
    Entries: array[0..10] of TEntryScript;
    Report: procedure(Event: PStandinEvent); cdecl;
    HostAction: Pointer;
  end;
  TStandinAttach = procedure(Script: Pointer); stdcall;

const
  EntryToolsInit = 0; EntryToolsFini = 1; EntryBackup = 2; EntryInfo = 3; EntryUnload = 4;
  EntryTranslateLog = 5; EntryTruncateLog = 6; EntryCreate = 7; EntryErase = 8;
  EntryValidate = 9; EntryToolsVersion = 10;

var
  Script: TStandinScript;
  Entered: array[0..10] of Integer;
  Attach: TStandinAttach;
  Failed: Integer = 0;

procedure Report(Event: PStandinEvent); cdecl;
begin
  if Event^.Kind = 0 then
    Inc(Entered[Event^.Entry]);
end;

procedure Check(Ok: Boolean; Number: Integer);
begin
  if (not Ok) and (Failed = 0) then
    Failed := Number;
end;

begin
  FillChar(Script, SizeOf(Script), 0);
  FillChar(Entered, SizeOf(Entered), 0);
  Check(SizeOf(TScriptAction) = 40, 100);
  Script.Entries[EntryToolsVersion].Result := $00050003;
  Script.Entries[EntryValidate].Result := 1;  { VALIDATEDB fails as scripted }
  Script.Report := @Report;
  Attach := TStandinAttach(GetProcAddress(LoadLibrary('DBTL50T.DLL'), 'StandinAttach'));
  Check(Assigned(Attach), 101);
  if Assigned(Attach) then
    Attach(@Script);

  Check(BACKUPDB('C:\DB', 'demo.db', 'u1', 'pw', '', '', 0) = 0, 1);
  Check(RESTOREDB('C:\DB', 'demo.db', 'u1', 'pw', '', '', 0) = 0, 2);
  Check(UNLOADDB('C:\DB', 'demo.db', 'u1', 'pw', '', '', '', 1, 0) = 0, 3);
  Check(TRANSLOG('C:\LOG', 's.log', '', '', 0) = 0, 4);
  Check(TRUNCLOG('C:\DB', 'demo.db', 'u1', 'pw', '', 0) = 0, 5);
  Check(CREATEDB('C:\DB', 'new.db', '', '', '', '', 0) = 0, 6);
  Check(ERASEDB('C:\DB', 'old.db', 0) = 0, 7);
  Check(VALIDATEDB('C:\DB', 'demo.db', 'u1', 'pw', '', 0) = 1, 8);
  Check(DBTVER(0) = $00050003, 9);

  Check(Entered[EntryBackup] = 2, 10);
  Check((Entered[EntryInfo] = 1) and (Entered[EntryUnload] = 1), 11);
  Check((Entered[EntryTranslateLog] = 1) and (Entered[EntryTruncateLog] = 1), 12);
  Check((Entered[EntryCreate] = 1) and (Entered[EntryErase] = 1), 13);
  Check((Entered[EntryValidate] = 1) and (Entered[EntryToolsVersion] = 1), 14);
  Check((Entered[EntryToolsInit] = 8) and (Entered[EntryToolsFini] = 8), 15);
  if Failed <> 0 then
    WriteLn('delphi host: check ', Failed, ' failed')
  else
    WriteLn('delphi host: all nine functions called through the Qantrel unit, results as scripted');
  Halt(Failed);
end.
