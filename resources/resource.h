#pragma once

// Identifiers of the console's resources: dialog templates, controls, the icon, the string table
// and the system-menu command.

#define IDOK     1
#define IDCANCEL 2

#define IDM_ABOUTBOX                  0x0010
#define IDD_ABOUTBOX                  100
#define IDS_ABOUTBOX                  101
#define IDD_KORVORS232CCONTROL_DIALOG 102
#define IDR_MAINFRAME                 128
#define IDD_SETPOSITION               130
#define IDD_AXIS_SETTINGS             131

#define IDC_COMBO_COMMPORT          1000
#define IDC_COMBO_AXIS              1002
#define IDC_EDIT_POSITION           1003
#define IDC_EDIT_STATUS             1004
#define IDC_BUTTON_POSITION_SETTING 1005
#define IDC_BUTTON_MINUS            1006
#define IDC_BUTTON_PLUS             1007
#define IDC_MSCOMM                  1008
#define IDC_EDIT_DRIVING_SPEED      1009
#define IDC_EDIT_ACCELERATION       1010
#define IDC_EDIT_INITIAL_SPEED      1011
#define IDC_BUTTON_STOP             1012
#define IDC_RADIO_CONTINUOUS        1013
#define IDC_RADIO_STEP              1014
#define IDC_RADIO_ORIGIN            1015
#define IDC_EDIT_PULSE              1016
#define IDC_EDIT_INPUT_POSITION     1018
#define IDC_BUTTON_AXIS_SETTINGS    1019
#define IDC_STATIC_POSITION_UNIT    1020
#define IDC_STATIC_PULSE_UNIT       1021
#define IDC_STATIC_AXIS_LINE        1022
#define IDC_EDIT_UNIT               1023
#define IDC_EDIT_PULSES_PER_UNIT    1024
#define IDC_EDIT_DECIMALS           1025
#define IDC_EDIT_LOWER_LIMIT        1026
#define IDC_EDIT_UPPER_LIMIT        1027

// Controls without an identifier of their own (labels, group boxes, the About box's icon).
#define IDC_STATIC (-1)
