@echo off
rem Removes the right-click entry that add-to-menu.cmd made, and the keys
rem above it that nothing else uses. Running it again changes nothing more.
setlocal EnableDelayedExpansion
set "classes=HKEY_CURRENT_USER\Software\Classes\SystemFileAssociations"
set status=0
reg query "%classes%\.zkr\shell\zkrupdate" >nul 2>&1
if errorlevel 1 (
  echo The right-click menu of .zkr files has no zkrupdate entry.
) else (
  reg delete "%classes%\.zkr\shell\zkrupdate" /f >nul
  if errorlevel 1 (
    echo The menu entry could not be removed: reg.exe failed.
    set status=1
    goto end
  )
  echo "Upgrade to v150 with zkrupdate" is no longer in the right-click menu.
)
rem Also after a removal that was cut short.
call :removeIfEmpty "%classes%\.zkr\shell"
call :removeIfEmpty "%classes%\.zkr"
call :removeIfEmpty "%classes%"

:end
pause
exit /b %status%

rem Deletes the key only when it holds no value and no subkey: other
rem programs may have put their own there. A key's own name is the only line
rem that "reg query" may print for an empty key.
:removeIfEmpty
reg query "%~1" >nul 2>&1
if errorlevel 1 exit /b 0
set others=0
for /f "delims=" %%L in ('reg query "%~1"') do (
  set "line=%%L"
  if /i not "!line!"=="%~1" set /a others+=1
)
if !others! equ 0 reg delete "%~1" /f >nul
exit /b 0
