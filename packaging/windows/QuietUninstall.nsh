; What deployment tools run to remove the programs without asking, beside the entry under installed programs.
WriteRegStr SHCTX "Software\Microsoft\Windows\CurrentVersion\Uninstall\Weighing Client" "QuietUninstallString" '"$INSTDIR\Uninstall.exe" /S'
