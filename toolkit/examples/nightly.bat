@echo off
rem nightly.bat - the nightly backup of one SQL Anywhere 5.0 database with qantrel.exe:
rem a new dated folder in BACKUP_DIR, the copy validated, the newest KEEP backups kept and
rem older ones removed, a summary file and a metrics file for a monitor, and every step in
rem the operation log. One copy of it per database, each with its own JOB name (by default
rem the database file's name without its extension), also when they share BACKUP_DIR.
rem Put it beside qantrel.exe and QANTREL.DLL, and the password in password.txt beside it.
rem
rem Let only the account that runs the task read the password file:
rem   icacls password.txt /inheritance:r /grant:r "%USERDOMAIN%\%USERNAME%:R"
rem Schedule it every night at 02:30 as that account (schtasks asks for its password):
rem   schtasks /create /tn "QANTREL nightly backup" /tr "C:\QANTREL\nightly.bat" /sc daily /st 02:30 /ru "%USERDOMAIN%\%USERNAME%" /rp
rem
rem A dry run against the request inspector: copy inspector\DBTL50T.DLL beside qantrel.exe,
rem   set QANTREL_INSPECT_QUESTIONS=none
rem (else the inspector asks whether to go on with the backup, --no answers No, and the run
rem fails), run it, then delete that DBTL50T.DLL: while it is there no backup is made.
rem Save this file as ANSI (Notepad: Encoding ANSI), not UTF-8: cmd.exe reads a batch file in
rem the console's code page, which on a Chinese system is 936, the ANSI one; a Chinese path
rem saved as UTF-8 reaches qantrel.exe garbled.
setlocal

rem The settings: a value set before nightly.bat starts is kept.
if not defined DB_DIR set "DB_DIR=D:\DATA"
if not defined DB_FILE set "DB_FILE=sales.db"
if not defined DB_USER set "DB_USER=dba"
if not defined BACKUP_DIR set "BACKUP_DIR=E:\BACKUP"
if not defined KEEP set "KEEP=7"
if not defined PASSWORD_FILE set "PASSWORD_FILE=%~dp0password.txt"
rem The job: its log, summary and metrics file names and its label in the metrics.
if not defined JOB for %%f in ("%DB_FILE%") do set "JOB=%%~nf"
rem A folder that ends in \ would end its quoted argument in \", which keeps the quote.
if "%DB_DIR:~-1%"=="\" set "DB_DIR=%DB_DIR:~0,-1%"
if "%BACKUP_DIR:~-1%"=="\" set "BACKUP_DIR=%BACKUP_DIR:~0,-1%"
rem The job's metrics for Prometheus: into windows_exporter's textfile folder when it is
rem installed, else beside the backups.
if not defined METRICS_DIR if exist "%ProgramFiles%\windows_exporter\textfile_inputs\" set "METRICS_DIR=%ProgramFiles%\windows_exporter\textfile_inputs"
if not defined METRICS_DIR set "METRICS_DIR=%BACKUP_DIR%"
rem Optional: each run in the Application event log as well. Register the source once, as
rem administrator (qantrel eventlog register), then remove "rem" from the next line.
rem set "EVENT_LOG=--event-log"

"%~dp0qantrel.exe" backup --db-dir "%DB_DIR%" --db-file "%DB_FILE%" --user "%DB_USER%" --password-file "%PASSWORD_FILE%" --out "%BACKUP_DIR%" --dated --keep %KEEP% --verify --no --summary "%BACKUP_DIR%\last-backup-%JOB%.txt" --log "%BACKUP_DIR%\qantrel-%JOB%.log" --metrics "%METRICS_DIR%\qantrel-%JOB%.prom" --job "%JOB%" %EVENT_LOG%
if errorlevel 1 (
    echo nightly.bat: the backup failed with exit code %ERRORLEVEL%, see %BACKUP_DIR%\last-backup-%JOB%.txt 1>&2
    exit /b %ERRORLEVEL%
)
echo nightly.bat: the backup succeeded, see %BACKUP_DIR%\last-backup-%JOB%.txt
exit /b 0
