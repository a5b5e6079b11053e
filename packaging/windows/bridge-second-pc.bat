@echo off
rem Serves this simulator PC to KORVAVorAdf.exe on a second PC: korva-bridge
rem reads the simulator through FSUIPC and answers instruments on the network
rem on TCP port 8888. On the second PC set, under [LAN] of KORVAVorAdf.INI:
rem USELAN=Y, KORVASERVER= the address of this PC, KORVAPORT=8888, PIPELINE=Y.
rem For X-Plane or FlightGear instead of FSUIPC, change "--from fsuipc" below
rem to "--from xplane" or "--from flightgear".
rem The window stays open when the bridge stops with an error.
setlocal
cd /d "%~dp0"
echo korva-bridge serves this PC's simulator to other PCs on port 8888.
echo Allow it through the firewall for private networks when Windows asks.
echo Ctrl-C or closing this window ends it.
echo.
tools\korva-bridge.exe --from fsuipc --serve 8888 --bind 0.0.0.0
if errorlevel 1 (
  echo.
  echo korva-bridge stopped with an error: see the message above.
  pause
)
