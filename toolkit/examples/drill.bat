@echo off
rem drill.bat - the weekly recovery drill of one SQL Anywhere 5.0 database with qantrel.exe:
rem the newest intact backup in BACKUP_DIR is put back into a scratch folder (a new folder
rem under %TEMP%, or SCRATCH_DIR), validated, and removed again. The database itself is never
rem touched. Its outcome goes to a summary file and a metrics file for a monitor, and every
rem step to the operation log, beside nightly.bat's.
rem Put it beside qantrel.exe, QANTREL.DLL and nightly.bat, with the same password.txt.
rem
rem Schedule it every Sunday at 04:00, after the night's backup, as the account that runs
rem nightly.bat (schtasks asks for its password):
rem   schtasks /create /tn "QANTREL weekly drill" /tr "C:\QANTREL\drill.bat" /sc weekly /d SUN /st 04:00 /ru "%USERDOMAIN%\%USERNAME%" /rp
rem The scratch folder needs room for one backup. A drill that fails leaves the database and
rem the backups as they were; its summary says why.
rem Save this file as ANSI (Notepad: Encoding ANSI), not UTF-8, as nightly.bat.
setlocal

rem The settings: a value set before drill.bat starts is kept.
if not defined DB_DIR set "DB_DIR=D:\DATA"
if not defined DB_FILE set "DB_FILE=sales.db"
if not defined DB_USER set "DB_USER=dba"
if not defined BACKUP_DIR set "BACKUP_DIR=E:\BACKUP"
if not defined PASSWORD_FILE set "PASSWORD_FILE=%~dp0password.txt"
rem Optional: where the drill recovers; empty for a new folder under %TEMP%.
if not defined SCRATCH_DIR set "SCRATCH_DIR="
rem The job's name: one a database, as nightly.bat's.
if not defined JOB for %%F in ("%DB_FILE%") do set "JOB=%%~nF"
rem A folder that ends in \ would end its quoted argument in \", which keeps the quote.
if "%DB_DIR:~-1%"=="\" set "DB_DIR=%DB_DIR:~0,-1%"
if "%BACKUP_DIR:~-1%"=="\" set "BACKUP_DIR=%BACKUP_DIR:~0,-1%"
if defined SCRATCH_DIR if "%SCRATCH_DIR:~-1%"=="\" set "SCRATCH_DIR=%SCRATCH_DIR:~0,-1%"
set "SCRATCH="
if defined SCRATCH_DIR set SCRATCH=--scratch "%SCRATCH_DIR%"
if not defined METRICS_DIR if exist "%ProgramFiles%\windows_exporter\textfile_inputs\" set "METRICS_DIR=%ProgramFiles%\windows_exporter\textfile_inputs"
if not defined METRICS_DIR set "METRICS_DIR=%BACKUP_DIR%"
rem Optional: each drill in the Application event log as well (qantrel eventlog register once).
rem set "EVENT_LOG=--event-log"

"%~dp0qantrel.exe" drill --out "%BACKUP_DIR%" --db-dir "%DB_DIR%" --db-file "%DB_FILE%" --user "%DB_USER%" --password-file "%PASSWORD_FILE%" %SCRATCH% --summary "%BACKUP_DIR%\last-drill-%JOB%.txt" --log "%BACKUP_DIR%\qantrel-%JOB%.log" --metrics "%METRICS_DIR%\qantrel-drill-%JOB%.prom" --job "%JOB%" %EVENT_LOG%
if errorlevel 1 (
    echo drill.bat: the drill failed with exit code %ERRORLEVEL%, see %BACKUP_DIR%\last-drill-%JOB%.txt 1>&2
    exit /b %ERRORLEVEL%
)
echo drill.bat: the drill succeeded: the newest backup comes back and is valid
exit /b 0
