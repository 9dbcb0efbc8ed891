// Numbers of the program's resources and of the controls of its dialogs.
#pragma once

// Dialogs.
constexpr unsigned IDD_ABOUTBOX = 100;
constexpr unsigned IDD_VANTREL_DIALOG = 102;
constexpr unsigned IDD_FILE_SELECTION = 129;
constexpr unsigned IDD_MULTIPLE_FILES = 130;
constexpr unsigned IDD_FILE_PREVIEW = 131;
constexpr unsigned IDD_SAVE_FILES = 132;

// Icons, images and bitmaps; the second of a pair is shown while the mouse is over the button.
constexpr unsigned IDR_MAINFRAME = 128;
constexpr unsigned IDB_BACK = 136, IDB_BACK_HOT = 137;
constexpr unsigned IDI_CAPTION_CLOSE = 141, IDI_CAPTION_CLOSE_HOT = 142;
constexpr unsigned IDB_CLOSE = 143, IDB_CLOSE_HOT = 144;
constexpr unsigned IDI_INFO = 145;
constexpr unsigned IDB_HELP = 146, IDB_HELP_HOT = 148;
constexpr unsigned IDB_HOME = 149, IDB_HOME_HOT = 150;
constexpr unsigned IDI_MINIMIZE = 152, IDI_MINIMIZE_HOT = 153;
constexpr unsigned IDB_NEXT = 154, IDB_NEXT_HOT = 155;
constexpr unsigned IDB_OK = 156;
constexpr unsigned IDB_REMOVE_ALL = 157, IDB_REMOVE_ALL_HOT = 158;
constexpr unsigned IDB_STOP = 159, IDB_STOP_HOT = 160;
constexpr unsigned IDB_ABOUT = 162;
constexpr unsigned IDB_BANNER = 163;
constexpr unsigned IDB_ADD_FILES = 164, IDB_ADD_FILES_HOT = 165;
constexpr unsigned IDB_REMOVE_FILES = 166, IDB_REMOVE_FILES_HOT = 167;
constexpr unsigned IDB_SEARCH_FILES = 168, IDB_SEARCH_FILES_HOT = 169;
constexpr unsigned IDB_FILE_TYPES = 170; // a strip of five 16 x 16 images, black transparent
constexpr unsigned IDB_SAVE = 171, IDB_SAVE_HOT = 172;
constexpr unsigned IDI_ENTRY_FILE = 173, IDI_ENTRY_FOLDER = 174; // the scan page's rows without an icon theme

// The Help menu and its commands.
constexpr unsigned IDR_MENU_HELP = 161;
constexpr unsigned ID_MENU_HELP = 32771;
constexpr unsigned ID_MENU_ABOUT = 32773;

// Controls every page shares (the frame).
constexpr int IDC_HELP = 1004;
constexpr int IDC_MINIMIZE = 1005;
constexpr int IDC_CAPTION_CLOSE = 1007;
constexpr int IDC_NEXT = 1008;
constexpr int IDC_BACK = 1010;
constexpr int IDC_HOME = 1031;
constexpr int IDC_STOP = 1033;      // in Next's place (file list, scan and preview pages)
constexpr int IDC_SAVE_STOP = 1009; // in Save's place (save page)

// The archive kind page.
constexpr int IDC_RADIO_ZIP = 1010;
constexpr int IDC_RADIO_RAR = 1011;
constexpr int IDC_RADIO_TAR = 1012;
constexpr int IDC_RADIO_TARGZ = 1013;
constexpr int IDC_RADIO_7ZIP = 1014;

// The save page.
constexpr int IDC_ORIGINAL_FOLDER_INFO = 1008;
constexpr int IDC_BROWSE_DESTINATION = 1011;
constexpr int IDC_ORIGINAL_FOLDER = 1012;
constexpr int IDC_SAVE_STATUS = 1013;
constexpr int IDC_SAVE_PROGRESS_ARCHIVE = 1014;
constexpr int IDC_DESTINATION = 1016;
constexpr int IDC_SAVE_PROGRESS_ALL = 1017;
constexpr int IDC_SAVE_DONE = 1028;
constexpr int IDC_SAVE_WAIT = 1032;
constexpr int IDC_SAVE = 1034;

// The file list page.
constexpr int IDC_REMOVE_ALL = 1009;
constexpr int IDC_LIST_FILES = 1021;
constexpr int IDC_SEARCH_FILES = 1022;
constexpr int IDC_REMOVE_FILES = 1023;
constexpr int IDC_ADD_FILES = 1025;
constexpr int IDC_LIST_PROGRESS = 1027;
constexpr int IDC_FILE_COUNT_LABEL = 1028;
constexpr int IDC_FILE_COUNT = 1029;
constexpr int IDC_CURRENT_FILE = 1030;
constexpr int IDC_LIST_WAIT = 1032;

// The source selection page.
constexpr int IDC_RADIO_SINGLE_FILE = 1000;
constexpr int IDC_RADIO_MULTIPLE_FILES = 1001;
constexpr int IDC_EDIT_FILE_PATH = 1002;
constexpr int IDC_BROWSE = 1009;
constexpr int IDC_STATIC_RANGE_START = 1017;
constexpr int IDC_EDIT_RANGE_START = 1018;
constexpr int IDC_EDIT_RANGE_END = 1019;
constexpr int IDC_STATIC_RANGE_END = 1020;

// The scan and preview page.
constexpr int IDC_LIST_ENTRIES = 1015;
constexpr int IDC_PROGRESS = 1027;
constexpr int IDC_STATIC_FILE_COUNT_LABEL = 1028;
constexpr int IDC_STATIC_FILE_COUNT = 1029;
constexpr int IDC_STATIC_WAIT = 1032;
