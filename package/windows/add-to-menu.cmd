@echo off
rem Adds "Upgrade to v150 with zkrupdate" to the right-click menu of .zkr
rem files, for the current user only (no administrator rights), running the
rem zkrupdate.exe beside this script. Running it again changes nothing more;
rem after moving the folder, run it again from the new place.
setlocal DisableDelayedExpansion
rem Taken before delayed expansion, so that a "!" in the folder's name stays.
set "exe=%~dp0zkrupdate.exe"
set "key=HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations\.zkr\shell\zkrupdate"
setlocal EnableDelayedExpansion
set status=0
if not exist "!exe!" (
  echo zkrupdate.exe is not in this folder. Keep this script beside it.
  set status=1
  goto end
)
reg add "!key!" /ve /d "Upgrade to v150 with zkrupdate" /f >nul
if errorlevel 1 goto failed
reg add "!key!" /v Icon /d "!exe!" /f >nul
if errorlevel 1 goto failed
reg add "!key!\command" /ve /d "\"!exe!\" \"%%1\"" /f >nul
if errorlevel 1 goto failed
echo The right-click menu of .zkr files now has "Upgrade to v150 with zkrupdate".
echo It runs !exe!
goto end

:failed
echo The menu entry could not be added: reg.exe failed.
set status=1

:end
pause
exit /b %status%
