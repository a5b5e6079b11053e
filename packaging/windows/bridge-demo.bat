@echo off
rem The demo flight: korva-bridge flies a circuit past two VORs and two NDBs and
rem serves it to KORVAVorAdf.exe on this PC, as a simulator with FSUIPC would.
rem The window stays open when the bridge stops with an error.
setlocal
cd /d "%~dp0"
echo korva-bridge flies the demo circuit for KORVAVorAdf.exe on this PC.
echo Start KORVAVorAdf.exe now. Ctrl-C or closing this window ends the demo.
echo.
tools\korva-bridge.exe --from demo --link
if errorlevel 1 (
  echo.
  echo korva-bridge stopped with an error: see the message above.
  pause
)
