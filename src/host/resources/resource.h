// Resource identifiers of pellarx.exe.
#define IDI_APP_ICON 101
