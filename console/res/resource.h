// Numbers of the console's resources, controls and commands.
#pragma once

// Dialog, menu, strings, icons and bitmaps.
#define IDD_SVCDECK_DIALOG      102
#define IDR_MAINFRAME           128  // main icon, tray menu, empty tip string
#define IDI_TRAY_RUNNING        130  // both services running
#define IDS_SHOW_CONSOLE        132
#define IDS_HIDE_CONSOLE        133
#define IDS_START_MAIL          134
#define IDS_STOP_MAIL           135
#define IDI_TRAY_STOPPED        136  // both installed, neither running
#define IDB_LARGE_IMAGES        139
#define IDS_STOP_WEB            141
#define IDS_START_WEB           142
#define IDB_STATE_IMAGES        143
#define IDI_TRAY_NOT_INSTALLED  144  // neither installed
#define IDI_TRAY_ONE_RUNNING    145  // both installed, one running
#define IDI_TRAY_ONE_MISSING    146  // one service not installed
#define IDB_BANNER              147

// Controls of the console window.
#define IDC_ACCEPT              1004  // carried by no control
#define IDC_HIDE                1006
#define IDC_SERVICE_LIST        1007
#define IDC_START               1008
#define IDC_STOP                1009
#define IDC_RESTART             1010
#define IDC_SERVICES            1011
#define IDC_CONNECT             1012
#define IDC_DISCONNECT          1013
#define IDC_RESULT_LIST         1014
#define IDC_BANNER              1015

// Commands.
#define ID_TOGGLE_MAIL          32775
#define ID_TOGGLE_CONSOLE       32783
#define ID_TOGGLE_WEB           32787
#define ID_APP_EXIT_COMMAND     57665
#define ID_HELP_COMMAND         57670

// The tray icon's callback message.
#define WM_TRAY_NOTIFY          0x0401
