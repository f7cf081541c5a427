// Resource ids of play.exe: dialog templates, controls, icon and pictures.
// Also included by the resource script, so only preprocessor definitions here.
#pragma once

#define IDD_CONTROL_DIALOG 102
#define IDD_FRAME 156
#define IDD_MESSAGE_BOX 159
#define IDI_PLAY 128

// Control dialog (102).
#define IDC_STATUS_LABEL 1034
#define IDC_PERCENT_LABEL 1035
#define IDC_PROGRESS_BAR 999

// Message box (159).
#define IDC_BOX_DOWNLOAD 1030
#define IDC_BOX_CANCEL 1031
#define IDC_BOX_CONFIRM 1032
#define IDC_BOX_CLOSE 1033
#define IDC_BOX_LANGUAGE 1036

// Pictures (resource type "PNG").
#define IDP_FRAME 1036
#define IDP_LABEL_BACK 1222
#define IDP_LOGO_FIRST 1041  // 26 logo frames 1041..1066
#define IDP_SPINNER_FIRST 1236  // 12 spinner frames 1236..1247
#define IDP_PROGRESS_FILL 1231
#define IDP_PROGRESS_BACK 1232
#define IDP_PROGRESS_SPARK 1234
#define IDP_BOX_BACK 1248
#define IDP_ARROW 1256
#define IDP_ARROW_PRESSED 1257
