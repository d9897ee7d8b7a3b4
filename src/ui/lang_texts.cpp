/*
 * Holds the tables that give each named control of the main window and of the secondary windows
 * its interface texts, and applies them when the language changes. Each table entry names a
 * control, which of its texts to set (text, hint, caption, combo item, list column, title), a text
 * number with an English default, and optional pieces around it. EntryText builds the string from
 * an entry; ApplyTexts finds the control by name and routes the string through setText, setHint or
 * setColumn by the entry's property. SetLangStrings opens the language file first, then applies
 * the main table, sets texts that copy other controls or follow their state, shortens the tab
 * captions and updates each secondary window. GetLangList fills the language menu and the language
 * box from the ini files of the LANG folder.
 */
#include "ui/lang_texts.h"

#include <QAbstractItemView>
#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>

#include "core/catalog_write_error.h"
#include "core/feedback.h"
#include "core/globals.h"
#include "core/ini_file.h"
#include "core/lang.h"
#include "core/server_urls.h"
#include "ui/choice_menu.h"
#include "ui/control_kinds.h"
#include "ui/image_lists.h"
#include "ui/secondary_windows.h"
#include "ui/tabs/tab_database.h"
#include "ui/widgets/category_panel.h"

namespace kv {

// The main window's table, built once on the first call and kept for the rest of the program.
// ApplyTexts walks it front to back, so when two entries set the same property of the same
// control, the later one wins; mnuTrayOpen and mnuTrayExit appear twice with the same text. One
// control can carry several entries for different properties, as chkFilterFiles has both a text
// and a hint.
const std::vector<TextEntry>& MainWindowTexts() {
  // Fields run: control name, property, item or column index, text number, English default,
  // suffix, and optionally the tail kind, a second number with its default, and a prefix. With the
  // defaults, lblSys reads text 15 followed by ':'. The chkSysDOS hint becomes 'MS-DOS (' plus
  // text 574 plus ')'. btnDBScarper's text is text 127, then ' / ', then text 128, giving
  // 'Synchronize / Receive'.
  static const std::vector<TextEntry> table = {
      {"titleBar", TextProp::TitleButton, 0, 1, "Menu", ""},
      {"mnuTrayExit", TextProp::Caption, 0, 2, "Exit", ""},
      {"mnuMenuExit", TextProp::Caption, 0, 2, "Exit", ""},
      {"mnuMenuSkin", TextProp::Caption, 0, 3, "Skins", ""},
      {"mnuMenuLang", TextProp::Caption, 0, 4, "Language", ""},
      {"mnuMenuProfile", TextProp::Caption, 0, 5, "Profile", ""},
      {"mnuTrayOpen", TextProp::Caption, 0, 6, "Open", ""},
      {"rbArchive", TextProp::Text, 0, 8, "Archives", ""},
      {"rbFiles", TextProp::Text, 0, 9, "Files", ""},
      {"rbCat", TextProp::Text, 0, 10, "Catalog", ""},
      {"rbMultigame", TextProp::Text, 0, 11, "Multigames", ""},
      {"rbFav", TextProp::Text, 0, 12, "Favorites", ""},
      {"chkFilterFiles", TextProp::Text, 0, 13, "Filter", ""},
      {"chkFilterFiles", TextProp::Hint, 0, 14, "List files in archive (folder) according to search criteria", ""},
      {"lblSys", TextProp::Text, 0, 15, "System", ":"},
      {"lblPublisher", TextProp::Text, 0, 16, "Publisher", ":"},
      {"lblNESMapper", TextProp::Text, 0, 17, "Mapper", ":"},
      {"lblSize", TextProp::Text, 0, 18, "Size", ":"},
      {"edtSize", TextProp::Hint, 0, 19, "Use <, ><br>Example: >128Kb (Kb,Mb,Gb)", ""},
      {"lblGenre", TextProp::Text, 0, 20, "Genre", ":"},
      {"lblDate", TextProp::Text, 0, 21, "Date", ":"},
      {"lblName", TextProp::Text, 0, 22, "Search", ":"},
      {"btnSearch", TextProp::Text, 0, 23, "Search", ""},
      {"btnClear", TextProp::Hint, 0, 24, "Clean criteria search", ""},
      {"btnYouTubeClose", TextProp::Hint, 0, 25, "Close", ""},
      {"btnSearch", TextProp::Hint, 0, 26, "Show list<br>Refresh", ""},
      {"btnYouTubeScr", TextProp::Hint, 0, 27, "Screenshot", ""},
      {"btnYouTubeDownload", TextProp::Hint, 0, 28, "Download video", ""},
      {"cbbPublisher", TextProp::Hint, 0, 194, "Publisher / Developer", ""},
      {"cbbNESMapper", TextProp::Hint, 0, 17, "Mapper", ""},
      {"cbbDateDay", TextProp::Hint, 0, 377, "Day", ""},
      {"cbbDateMonth", TextProp::Hint, 0, 378, "Month", ""},
      {"cbbDateYear", TextProp::Hint, 0, 379, "Year", ""},
      {"lblEmpty", TextProp::Text, 0, 259, "Empty", ""},
      {"cbbSearch", TextProp::Hint, 0, 104, "; - multisearch seporator<br>* - any char<br>'-' - exclude", ""},
      {"mnuRate", TextProp::Caption, 0, 106, "Rating", ""},
      {"mnuArchOpenInSys", TextProp::Caption, 0, 6, "Open", ""},
      {"mnuArchDel", TextProp::Caption, 0, 88, "Delete", ""},
      {"mnuArcDelAll", TextProp::Caption, 0, 88, "Delete", ""},
      {"mnuArcDelDB", TextProp::Caption, 0, 359, "Record in database", ""},
      {"mnuArcDelDBArc", TextProp::Caption, 0, 360, "Record in database and archive", ""},
      {"mnuArcDelPosBack", TextProp::Caption, 0, 361, "Cover and back cover", ""},
      {"mnuArcDelScr", TextProp::Caption, 0, 277, "Screenshots", ""},
      {"mnuSendGame", TextProp::Caption, 0, 124, "Transfer", ""},
      {"mnuArchEdit", TextProp::Caption, 0, 126, "Edit", ""},
      {"mnuArchCopyBuf", TextProp::Caption, 0, 362, "Copy name to clipboard", ""},
      {"mnuYouTubeArch", TextProp::Caption, 0, 363, "Search on YouTube", ""},
      {"mnuYouTube", TextProp::Caption, 0, 363, "Search on YouTube", ""},
      {"btnSearchYouTube", TextProp::Text, 0, 363, "Search on YouTube", ""},
      {"mnuOpenAs", TextProp::Caption, 0, 364, "Open in ...", ""},
      {"mnuCDVDStruct", TextProp::Caption, 0, 116, "Files scturcture", ""},
      {"mnuHex", TextProp::Caption, 0, 365, "Open in HEX editor", ""},
      {"mnuRate2", TextProp::Caption, 0, 106, "Rating", ""},
      {"mnuRomInfo", TextProp::Caption, 0, 304, "Information", ""},
      {"mnuExtractFile", TextProp::Caption, 0, 120, "Extract in", " ..."},
      {"mnuCopy", TextProp::Caption, 0, 366, "Copy", ""},
      {"mnuDelete", TextProp::Caption, 0, 88, "Delete", ""},
      {"mnuFileRename", TextProp::Caption, 0, 85, "Rename", ""},
      {"mnuBuf", TextProp::Caption, 0, 362, "Copy name to clipboard", ""},
      {"mnuPRGCHR", TextProp::Caption, 0, 367, "Devide PRG and CHR", ""},
      {"mnuGGAdd", TextProp::Caption, 0, 84, "Add", ""},
      {"mnuGGEdit", TextProp::Caption, 0, 126, "Edit", ""},
      {"mnuGGDel", TextProp::Caption, 0, 88, "Delete", ""},
      {"mnuAddMultiGame", TextProp::Caption, 0, 83, "Add multigames", ""},
      {"mnuDeleteMultiGame", TextProp::Caption, 0, 88, "Delete", ""},
      {"mnuAddGame", TextProp::Caption, 0, 368, "Paste", ""},
      {"mnuEditMultiGame", TextProp::Caption, 0, 126, "Edit", ""},
      {"mnuMoveUp", TextProp::Caption, 0, 369, "Up", ""},
      {"mnuMoveDown", TextProp::Caption, 0, 370, "Down", ""},
      {"mnuGGCopy", TextProp::Caption, 0, 366, "Copy", ""},
      {"mnuTranslate", TextProp::Caption, 0, 371, "Translate", ""},
      {"mnuTrayOpen", TextProp::Caption, 0, 6, "Open", ""},
      {"mnuTrayExit", TextProp::Caption, 0, 2, "Exit", ""},
      {"mnuXMPPPrivate", TextProp::Caption, 0, 372, "Private message", ""},
      {"mnuXMPPSendFile", TextProp::Caption, 0, 373, "Transfer file", ""},
      {"mnuCatExpand", TextProp::Caption, 0, 374, "Expand all", ""},
      {"mnuCatCollapse", TextProp::Caption, 0, 375, "Collapse all", ""},
      {"mnuCatCopyToBuf", TextProp::Caption, 0, 362, "Copy name to clipboard", ""},
      {"mnuCatGoogle", TextProp::Caption, 0, 376, "Search on Google", ""},
      {"mnuCatYouTube", TextProp::Caption, 0, 363, "Search on YouTube", ""},
      {"tsMain", TextProp::Hint, 0, 383, "Covers / screenshots", ""},
      {"btnImgNext", TextProp::Hint, 0, 380, "Next image", ""},
      {"btnImgPrev", TextProp::Hint, 0, 381, "Previous image", ""},
      {"btnYouTube", TextProp::Hint, 0, 363, "Search on YouTube", ""},
      {"btnPlay", TextProp::Hint, 0, 382, "Run", ""},
      {"tsGameGenie", TextProp::Hint, 0, 165, "Codes and secrets", ""},
      {"grpGGCode", TextProp::Text, 0, 132, "Code", ""},
      {"cbbGGType", TextProp::Item, 0, 384, "Codes", ""},
      {"cbbGGType", TextProp::Item, 1, 385, "Secrets", ""},
      {"cbbGGPlatform", TextProp::Hint, 0, 164, "Select system", ""},
      {"edtGGSearch", TextProp::Hint, 0, 22, "Search", ""},
      {"lblGGName", TextProp::Text, 0, 105, "Name", ":"},
      {"lblGGFormat", TextProp::Text, 0, 387, "Format", ":"},
      {"lblGGRegion", TextProp::Text, 0, 388, "Region", ":"},
      {"lblGGSerial", TextProp::Text, 0, 389, "Serial number", ":"},
      {"lblGGCode", TextProp::Text, 0, 132, "Code", ":"},
      {"lblGGinfo", TextProp::Text, 0, 390, "Note", ":"},
      {"btnAddGG", TextProp::Hint, 0, 84, "Add", ""},
      {"btnEditGG", TextProp::Hint, 0, 126, "Edit", ""},
      {"btnDelGG", TextProp::Hint, 0, 88, "Delete", ""},
      {"btnTranslate", TextProp::Hint, 0, 391, "Translation<br>If you need to translate part of the text, just select it and click translate.<br>(Internet connection required)", ""},
      {"btnTranslateOrig", TextProp::Hint, 0, 392, "Original text", ""},
      {"tsPlatforms", TextProp::Hint, 0, 130, "Systems", ""},
      {"tsScarData", TextProp::Hint, 0, 266, "Database", ""},
      {"grpScarSys", TextProp::Text, 0, 130, "Systems", ""},
      {"grpDBScarper", TextProp::Text, 0, 395, "Information / Covers / Screenshots", ""},
      {"btnSync", TextProp::Text, 0, 127, "Synchronize", ""},
      {"btnInfoClear", TextProp::Text, 0, 396, "Clear", ""},
      {"btnInfoClear", TextProp::Hint, 0, 168, "Clear information of selected systems", ""},
      {"chkCleanDate", TextProp::Text, 0, 21, "Date", ""},
      {"chkCleanGenre", TextProp::Text, 0, 20, "Genre", ""},
      {"chkCleanRate", TextProp::Text, 0, 106, "Rate", ""},
      {"chkCleanPublisher", TextProp::Text, 0, 16, "Publisher", ""},
      {"chkCleanPlayers", TextProp::Text, 0, 398, "Players", ""},
      {"chkCleanDB", TextProp::Text, 0, 411, "Base", ""},
      {"chkCleanVideo", TextProp::Text, 0, 636, "Video", ""},
      {"chkCleanRoms", TextProp::Text, 0, 637, "ROMs", ""},
      {"chkPoster", TextProp::Text, 0, 399, "Covers", ""},
      {"chkPosterBack", TextProp::Text, 0, 400, "Back covers", ""},
      {"chkScreen", TextProp::Text, 0, 277, "Screenshots", ""},
      {"chkShortGenre", TextProp::Text, 0, 401, "Reduce genre to", ":"},
      {"chkShortGenre", TextProp::Hint, 0, 402, "Reduce the genre from 1 to 5. <br> Example: Action, Shooter, Shoot-'Em-Up in a reduction to 2 will be: Action, Shooter", ""},
      {"chkIgnoreBrackets", TextProp::Text, 0, 403, "Ignore brackets", ""},
      {"chkIgnoreBrackets", TextProp::Hint, 0, 404, "Ignore data in brackets", ""},
      {"chkLimitScr", TextProp::Text, 0, 405, "Limit screenshots to", ":"},
      {"chkLimitScr", TextProp::Hint, 0, 405, "Limit screenshots to", ""},
      {"lblSource", TextProp::Text, 0, 406, "Source", ":"},
      {"cbbBaseOrder", TextProp::Item, 0, 408, "database", ""},
      {"cbbBaseOrder", TextProp::Item, 1, 407, "cloud", ""},
      {"cbbBaseOrder", TextProp::Item, 2, 409, "database / cloud", ""},
      {"cbbBaseOrder", TextProp::Item, 3, 410, "cloud / database", ""},
      {"lblCloudLink", TextProp::Text, 0, 407, "cloud", ""},
      {"rbGetCat", TextProp::Text, 0, 10, "Catalog", ""},
      {"rbGetCat", TextProp::Hint, 0, 413, "Get covers and screenshots for catalog", ""},
      {"rbGetBase", TextProp::Text, 0, 411, "Database", ""},
      {"rbGetBase", TextProp::Hint, 0, 414, "Get info / covers / screenshots for games database", ""},
      {"lblCloudLink", TextProp::Hint, 0, 412, "Kestrel Vault Cloud (cloud) - this is an online database in which everyone can leave information about the game for further use of this information to all Kestrel Vault users.", ""},
      {"btnGetInfo", TextProp::Text, 0, 128, "Receive", ""},
      {"btnGetInfo", TextProp::Hint, 0, 415, "Get data<br>(cover, screenshots, information)", ""},
      {"chkSysDOS", TextProp::Hint, 0, 574, "only uncompressed", ")", TextTail::None, 0, "", "MS-DOS ("},
      {"cbbBaseOrder", TextProp::Hint, 0, 575, "Order search in databases", ""},
      {"tsEmuls", TextProp::Hint, 0, 248, "Emulators", ""},
      {"lblEmuSys", TextProp::Text, 0, 15, "System", ":"},
      {"btnEmuUpdate", TextProp::Text, 0, 320, "Update", ""},
      {"btnEmuUpdate", TextProp::Hint, 0, 247, "Updating available emulators", ""},
      {"lblEmuWeb", TextProp::Text, 0, 416, "Available", ":"},
      {"lblEmu", TextProp::Text, 0, 417, "Installed", ":"},
      {"lvEmuWeb", TextProp::Hint, 0, 416, "Available", ""},
      {"lvEmu", TextProp::Hint, 0, 417, "Installed", ""},
      {"btnEmuUpd", TextProp::Hint, 0, 334, "Update emulator", ""},
      {"btnEmuAdd", TextProp::Hint, 0, 418, "Install emulator", ""},
      {"btnEmuDel", TextProp::Hint, 0, 419, "Delete emulator", ""},
      {"btnEmuBIOS", TextProp::Hint, 0, 420, "Install BIOS for emulator", ""},
      {"lblEmuEXE", TextProp::Text, 0, 421, "Execute file", ":"},
      {"cbbEmuExe", TextProp::Hint, 0, 422, "Emulator executable file", ""},
      {"lblEmuCMD", TextProp::Text, 0, 423, "Arguments", ":"},
      {"mmoEmuCMD", TextProp::Hint, 0, 424, "Emulator command line arguments", ""},
      {"btnEmuRun", TextProp::Hint, 0, 425, "Run emulator", ""},
      {"btnEmuOpenFolder", TextProp::Hint, 0, 426, "Open emulator folder", ""},
      {"btnEmuCmdHelp", TextProp::Hint, 0, 304, "Information", ""},
      {"btnEmuConf", TextProp::Hint, 0, 427, "Emulator settings", ""},
      {"lblEmuCDExt", TextProp::Text, 0, 428, "Priority for extension optical disk images", ":"},
      {"edtEmuCDExt", TextProp::Hint, 0, 429, "Listed through ;<br>default: cue;iso;img;cdi;gdi", ""},
      {"btnDBDownload", TextProp::Hint, 0, 186, "Downloading", ""},
      {"rbDownloadClean", TextProp::Text, 0, 435, "Clean", ""},
      {"rbDownloadClean", TextProp::Hint, 0, 436, "All files of the current system are deleted", ""},
      {"rbDownloadReplace", TextProp::Text, 0, 437, "Replace", ""},
      {"rbDownloadReplace", TextProp::Hint, 0, 438, "Overwrite your files", ""},
      {"rbDownloadNoReplace", TextProp::Text, 0, 439, "Don't replace", ""},
      {"rbDownloadNoReplace", TextProp::Hint, 0, 440, "Don't overwrite your files", ""},
      {"chkDownloadNoDelete", TextProp::Text, 0, 443, "Don't delete downloaded", ""},
      {"chkDownloadNoDelete", TextProp::Hint, 0, 444, "Downloaded files remain in the DOWNLOADS folder", ""},
      {"btnDBScarper", TextProp::Text, 0, 127, "Synchronize", " / ", TextTail::SecondText, 128, "Receive"},
      {"btnDBClean", TextProp::Text, 0, 396, "Clear", ""},
      {"grpDBClean", TextProp::Text, 0, 396, "Clear", ""},
      {"btnDBDownload", TextProp::Text, 0, 185, "Download", ""},
      {"grpDBDownload", TextProp::Text, 0, 186, "Downloading", ""},
      {"lblDownloadTorrentInfo", TextProp::Text, 0, 635, "Star torrent download may take several minutes", ""},
      {"chkCleanPosScr", TextProp::Text, 0, 617, "Covers and screenshots", ""},
      {"btnDownload", TextProp::Text, 0, 185, "Download", ""},
      {"tsOnline", TextProp::Hint, 0, 68, "Online", ""},
      {"btnXMPPSmiles", TextProp::Hint, 0, 445, "Animated smiles", ""},
      {"btnXMPPBold", TextProp::Hint, 0, 446, "Bold", ""},
      {"btnXMPPItalic", TextProp::Hint, 0, 447, "Italic", ""},
      {"btnXMPPUnderline", TextProp::Hint, 0, 448, "Underline", ""},
      {"edtXMPPFontSize", TextProp::Hint, 0, 449, "Message font size", ""},
      {"btnXMPPDirection", TextProp::Hint, 0, 450, "Text direction", ""},
      {"cbbXMPPColor", TextProp::Hint, 0, 451, "Name color", ""},
      {"btnXMPPPrivate", TextProp::Hint, 0, 452, "Private message window", ""},
      {"btnXMPPRegLog", TextProp::Hint, 0, 243, "Account settings", ""},
      {"btnXMPPSend", TextProp::Hint, 0, 454, "Send message<br>CTRL + ENTER", ""},
      {"btnXMPPSend", TextProp::Text, 0, 455, "Send", ""},
      {"grpXMPPReg", TextProp::Text, 0, 456, "Login / Registration", ""},
      {"chkXMPPLoginStart", TextProp::Text, 0, 457, "Autologin", ""},
      {"chkXMPPSavePass", TextProp::Text, 0, 458, "Save password", ""},
      {"lblXMPPLogin", TextProp::Text, 0, 459, "Login", ":"},
      {"lblXMPPPass", TextProp::Text, 0, 460, "Password", ":"},
      {"rbXMPPLogin", TextProp::Text, 0, 76, "Login", ""},
      {"rbXMPPReg", TextProp::Text, 0, 131, "Registration", ""},
      {"lblXMPPWhere", TextProp::Text, 0, 80, "General chat", ""},
      {"tsAbout", TextProp::Hint, 0, 496, "About", ""},
      {"grpAbout", TextProp::Text, 0, 304, "Information", ""},
      {"grpDonationAlerts", TextProp::Text, 0, 495, "Ask a Question", ""},
      {"imgAboutHomePage", TextProp::Hint, 0, 497, "Home page", ": ", TextTail::MakerHome},
      {"imgAboutEmail", TextProp::Hint, 0, 498, "Send email", ": ", TextTail::MakerEmail},
      {"tsOptions", TextProp::Hint, 0, 288, "Settings", ""},
      {"tsSystem", TextProp::Hint, 0, 15, "System", ""},
      {"grpOptionsMain", TextProp::Text, 0, 15, "System", ""},
      {"chkAutoSelSys", TextProp::Text, 0, 507, "Autoselect Systems", ""},
      {"chkAutoSelSys", TextProp::Hint, 0, 508, "Automatic selection systems.<br>Systems are selected automatically by presence of files in folders.", ""},
      {"lblDefaultSystem", TextProp::Text, 0, 509, "Default system", ":"},
      {"chkCheckUpdate", TextProp::Text, 0, 510, "Check for program updates at startup", ""},
      {"chkNoOnline", TextProp::Text, 0, 512, "Disable online functions", ""},
      {"grpOptions7z", TextProp::Text, 0, 504, "7z compression settings", ""},
      {"lbl7zCompression", TextProp::Text, 0, 513, "Compression level", ":"},
      {"lbl7zBlockSize", TextProp::Text, 0, 514, "Block size", " (Mb):"},
      {"lbl7zDicSize", TextProp::Text, 0, 515, "Dictionary size", " (Mb):"},
      {"grpOptionsPaths", TextProp::Text, 0, 503, "Paths", ""},
      {"lblSysPath", TextProp::Text, 0, 516, "Roms folder for", ":"},
      {"lblRomsPathInfo", TextProp::Text, 0, 517, "!!! Default roms path is \"ROMs\" folder !!!", ""},
      {"lblHex", TextProp::Text, 0, 518, "Hex editor", ":"},
      {"tsView", TextProp::Hint, 0, 500, "View", ""},
      {"grpOptionsView", TextProp::Text, 0, 500, "View", ""},
      {"lblLang", TextProp::Text, 0, 4, "Language", ":"},
      {"lblColumns", TextProp::Text, 0, 519, "Show fields", ":"},
      {"chkShowYear", TextProp::Text, 0, 379, "Year", ""},
      {"chkGenre", TextProp::Text, 0, 20, "Genre", ""},
      {"chkShowPublisher", TextProp::Text, 0, 194, "Publisher / Developer", ""},
      {"chkShowSize", TextProp::Text, 0, 18, "Size", ""},
      {"chkShowByte", TextProp::Text, 0, 520, "Bytes", ""},
      {"chkShowByte", TextProp::Hint, 0, 578, "Show bytes (comumn \"size\")", ""},
      {"chkShowPlayers", TextProp::Text, 0, 465, "Number of players", ""},
      {"chkRate", TextProp::Text, 0, 106, "Rate", ""},
      {"chkShowScr", TextProp::Text, 0, 521, "Show screenshots", ""},
      {"lblScrCount", TextProp::Text, 0, 522, "Number of screenshots", ":"},
      {"lblFontName", TextProp::Text, 0, 523, "List Font", ":"},
      {"chkFontBold", TextProp::Text, 0, 446, "Bold", ""},
      {"chkMarkUncompressBold", TextProp::Text, 0, 446, "Bold", ""},
      {"chkN8HLBold", TextProp::Text, 0, 446, "Bold", ""},
      {"chkMarkLaunchedBold", TextProp::Text, 0, 446, "Bold", ""},
      {"chkMarkUncompressColor", TextProp::Text, 0, 524, "Uncompressed files color", ":"},
      {"chkN8HL", TextProp::Text, 0, 525, "Unsupported Everdrive N8 mappers color", ":"},
      {"chkMarkLaunched", TextProp::Text, 0, 526, "Previously launched games color", ":"},
      {"chkHideOnTaskBar", TextProp::Text, 0, 190, "Hide program from taskbar", ""},
      {"chkMaxOnStart", TextProp::Text, 0, 528, "Fullscreen after launch", ""},
      {"chkAutoSizeCol", TextProp::Text, 0, 529, "Autosize 1st column", ""},
      {"chkArtProp", TextProp::Text, 0, 530, "Show covers and screenshots proportionally", ""},
      {"chkMyRate", TextProp::Text, 0, 532, "Own rating", ""},
      {"lblSkin", TextProp::Text, 0, 3, "Skin", ":"},
      {"btnLaunchedClean", TextProp::Hint, 0, 533, "Clear game launch counters", ""},
      {"tsSearch", TextProp::Hint, 0, 501, "Search / Log", ""},
      {"grpOptionsSearchLog", TextProp::Text, 0, 501, "Search / Log", ""},
      {"chkLogSearch", TextProp::Text, 0, 534, "Keep a search journal", ""},
      {"chkLogSearchADD", TextProp::Text, 0, 535, "Auto dropdown", ""},
      {"chkLogSearchAC", TextProp::Text, 0, 536, "Auto dropdown", ""},
      {"chkLogSearchSep", TextProp::Text, 0, 537, "Separate by system", ""},
      {"chkNoSearchSecret", TextProp::Text, 0, 538, "Don't search secrets", ""},
      {"chkNoSearchSecret", TextProp::Hint, 0, 527, "Disable automatic search for secrets / codes when navigating list of games", ""},
      {"chkStepSearch", TextProp::Text, 0, 539, "Step by step search", ""},
      {"chkClearSearch", TextProp::Text, 0, 540, "Clear search bar when changing system", ""},
      {"btnCleanSearch", TextProp::Text, 0, 541, "Clear log", ""},
      {"tsCatalog", TextProp::Hint, 0, 10, "Catalog", ""},
      {"grpOptionsCatalog", TextProp::Text, 0, 10, "Catalog", ""},
      {"chkCatShowAllSys", TextProp::Text, 0, 542, "Display all systems in catalog mode", ""},
      {"chkCatExpand", TextProp::Text, 0, 543, "Always expand catalog", ""},
      {"chkCatAutoOnScroll", TextProp::Text, 0, 544, "Customize column widths when scrolling list", ""},
      {"lblCatRegSort", TextProp::Text, 0, 545, "Region display order", ":"},
      {"tsXMPP", TextProp::Hint, 0, 502, "Download / Online / YouTube", ""},
      {"grpOptionsXMPP", TextProp::Text, 0, 68, "Online", ""},
      {"chkBalloon", TextProp::Text, 0, 546, "Open private message window instead of notifications", ""},
      {"chkXMPPSound", TextProp::Text, 0, 547, "Mute message sounds", ""},
      {"lblXMPPBlockSize", TextProp::Text, 0, 514, "Block size", ":"},
      {"grpOptionsAria2", TextProp::Text, 0, 186, "Downloading", " Aria2"},
      {"lblProxyHost", TextProp::Text, 0, 639, "Host", ":"},
      {"grpOptionsProxy", TextProp::Text, 0, 548, "Proxy", ""},
      {"chkProxyEnable", TextProp::Text, 0, 641, "Enable", ""},
      {"lblProxyPort", TextProp::Text, 0, 640, "Port", ":"},
      {"lblProxyUsername", TextProp::Text, 0, 459, "Login", ":"},
      {"lblProxyPassword", TextProp::Text, 0, 460, "Password", ":"},
      {"chkProxyAuth", TextProp::Text, 0, 642, "Authentication", ""},
      {"btnProxySave", TextProp::Text, 0, 82, "Save", ""},
      {"grpOptionsYouTube", TextProp::Text, 0, 505, "YouTube search options", ""},
      {"lblYouTubeSearchOptions", TextProp::Text, 0, 550, "Search field", ":"},
      {"lblYouTubeSearchOptions", TextProp::Hint, 0, 572, "Variables in search field:<br>%NAME% - game name<br>%PL% - game platform", ""},
      {"lblYouTubeUrlOptions", TextProp::Text, 0, 551, "URL Parameters", ":"},
      {"lblYouTubeUrlOptions", TextProp::Hint, 0, 573, "Variables in URL, added end of url string", ""},
      {"lblYouTubeResults", TextProp::Text, 0, 552, "Show", ""},
      {"lblYouTubeResults2", TextProp::Text, 0, 553, "search results", ""},
      {"chkShowSpecHints", TextProp::Text, 0, 590, "Show system information on mouse hover", ""},
      {"btnUpdateVLC", TextProp::Hint, 0, 556, "Update VLC component", ""},
      {"btnVisualC", TextProp::Hint, 0, 557, "To watch videos from YouTube, you must install Visual C ++ 2010 (x86)", ""},
      {"btnYouTubeDLUpdate", TextProp::Hint, 0, 558, "Update YouTube-DL", ""},
      {"chkEmuUpdArch", TextProp::Text, 0, 560, "Allow replacing architecture", ""},
      {"grpOptionsUpdEmu", TextProp::Text, 0, 506, "Emulator update", ""},
      {"lblEmuUpdExt", TextProp::Text, 0, 559, "Don't overwrite file extensions when updating", ":"},
      {"edtEmuUpdExt", TextProp::Hint, 0, 579, "Example (default): .ini.cfg", ""},
      {"btnExtColor", TextProp::Hint, 0, 84, "Add", ""},
      {"mnuExtColorEdit", TextProp::Caption, 0, 126, "Edit", ""},
      {"mnuExtColorDelete", TextProp::Caption, 0, 88, "Delete", ""},
      {"chkExtColorBold", TextProp::Hint, 0, 446, "Bold", ""},
      {"grpExtColor", TextProp::Text, 0, 621, "Highlite", ""},
      {"tbMPVVolume", TextProp::Hint, 0, 581, "Volume", ""},
      {"btnYouTubeAddToPlaylist", TextProp::Hint, 0, 582, "Add to playlist", ""},
      {"grpYouTubePlaylist", TextProp::Text, 0, 584, "YouTube playlist", ""},
      {"lblYouTubePlaylistSystem", TextProp::Text, 0, 15, "System", ":"},
      {"lvYouTubePlaylist", TextProp::Column, 0, 586, "Description", ""},
      {"mnuYouTubePLDelete", TextProp::Caption, 0, 88, "Delete", ""},
      {"mnuYouTubePLEdit", TextProp::Caption, 0, 126, "Edit", ""},
      {"cbbMPVAspectRatio", TextProp::Hint, 0, 589, "Aspect ratio", ""},
      {"lblYouTubePlayListID", TextProp::Text, 0, 599, "Playlist ID", ":"},
      {"btnYouTubeDefalutPlayList", TextProp::Hint, 0, 601, "Default playlist", ""},
      {"btnYouTubeDownloadAll", TextProp::Hint, 0, 602, "Download plylist", ""},
      {"btnYouTubeOpen", TextProp::Hint, 0, 618, "Open video on YouTube", ""},
      {"mnuYouTubeSimilar", TextProp::Caption, 0, 620, "Find other videos", ""},
      {"lblDownloadInfo", TextProp::Text, 0, 616, "Systems in bold text can be downloaded", ""},
      {"edtYouTubeMPVOptions", TextProp::Hint, 0, 622, "Comma separator", ""},
      {"btnYTDLPDef", TextProp::Hint, 0, 483, "Default", ""},
      {"btnMPVDef", TextProp::Hint, 0, 483, "Default", ""},
      {"btnAria2TorrentCmdDef", TextProp::Hint, 0, 483, "Default", ""},
      {"btnAria2HttpCmdDef", TextProp::Hint, 0, 483, "Default", ""},
      {"chkCleanMusic", TextProp::Text, 0, 623, "Music", ""},
      {"tsMusic", TextProp::Hint, 0, 623, "Music", ""},
      {"mnuArcMusicDel", TextProp::Caption, 0, 623, "Music", ""},
      {"chkMusic", TextProp::Text, 0, 623, "Music", ""},
      {"grpMusicControl", TextProp::Text, 0, 623, "Music", ""},
      {"grpMusicPlayList", TextProp::Text, 0, 625, "Playlist", ""},
      {"imgMusicAddPlaylist", TextProp::Hint, 0, 582, "Add to playlist", ""},
      {"tbMusicVol", TextProp::Hint, 0, 581, "Volume", ""},
      {"lvMusicPlayList", TextProp::Column, 0, 105, "Name", ""},
      {"lvMusicPlayList", TextProp::Column, 1, 626, "Track", ""},
      {"imgMusicPrev", TextProp::Hint, 0, 627, "Previous track", ""},
      {"imgMusicNext", TextProp::Hint, 0, 628, "Next track", ""},
      {"imgMusicStop", TextProp::Hint, 0, 568, "Stop", ""},
      {"imgMusicPause", TextProp::Hint, 0, 630, "Play", ""},
      {"lvMusicTrackList", TextProp::Hint, 0, 634, "Play (double click)", ""},
      {"lvMusicPlayList", TextProp::Hint, 0, 634, "Play (double click)", ""},
      {"btnClearLog", TextProp::Hint, 0, 541, "Clear log", ""},
      {"chkCropLog", TextProp::Text, 0, 566, "Don't crop log", ""},
      {"chkCropLog", TextProp::Hint, 0, 567, "Don't crop log (with large number of files, it may slow down)", ""},
      {"btnHide", TextProp::Hint, 0, 167, "Hide right panel", ""},
      // Design-time captions that handlers replace later (with a count, a
      // version, a state): until then they show the same text in the
      // interface's language.
      {"grpGames", TextProp::Text, 0, 30, "Games list", ""},
      {"mnuArchExtract", TextProp::Caption, 0, 120, "Extract in", " ..."},
      {"mnuArchMove", TextProp::Caption, 0, 122, "Move to non-compressed", ""},
      {"mnuEmu", TextProp::Caption, 0, 382, "Run", ""},
      {"mnuFav", TextProp::Caption, 0, 254, "Add to favourites", ""},
      {"mnuRestoreMultigame", TextProp::Caption, 0, 646, "Restore", ""},
      {"btnPosterBack", TextProp::Hint, 0, 223, "Show back cover", ""},
      {"lblGGLoad", TextProp::Text, 0, 259, "Empty", ""},
      {"grpEmuls", TextProp::Text, 0, 248, "Emulators", ""},
      {"grpDataBase", TextProp::Text, 0, 266, "Database", ""},
      {"grpOnline", TextProp::Text, 0, 68, "Online", ""},
      {"mnuYouTubeLink", TextProp::Caption, 0, 645, "Add link from clipboard", ""},
      {"mnuMusicPlayListDel", TextProp::Caption, 0, 88, "Delete", ""},
      {"grpAdv", TextProp::Text, 0, 647, "Advanced", ""},
      {"sknSelect", TextProp::Item, 0, 7, "No skin", ""},
      {"btnStop", TextProp::Text, 0, 184, "STOP", ""},
      {"btnStop", TextProp::Hint, 0, 79, "Stop process", ""},
      {"lblAria2Torrent", TextProp::Text, 0, 838, "Torrent", ":"},
  };
  // The reference stays valid after return, since the vector is a function-local static.
  return table;
}

// Only ApplyColorNames reads this table. It matches on the control field and ignores the index
// field, which here just counts 0 to 15 in the order of the entries.
const std::vector<TextEntry>& ColorNameTexts() {
  // The control field names the colour: every colour box holds it as the
  // item's data, which stays the same in every language.
  static const std::vector<TextEntry> table = {
      {"clBlack", TextProp::Item, 0, 648, "Black"},      {"clMaroon", TextProp::Item, 1, 649, "Maroon"},
      {"clGreen", TextProp::Item, 2, 650, "Green"},      {"clOlive", TextProp::Item, 3, 651, "Olive"},
      {"clNavy", TextProp::Item, 4, 652, "Navy"},        {"clPurple", TextProp::Item, 5, 653, "Purple"},
      {"clTeal", TextProp::Item, 6, 654, "Teal"},        {"clGray", TextProp::Item, 7, 655, "Gray"},
      {"clSilver", TextProp::Item, 8, 656, "Silver"},    {"clRed", TextProp::Item, 9, 657, "Red"},
      {"clLime", TextProp::Item, 10, 658, "Lime"},       {"clYellow", TextProp::Item, 11, 659, "Yellow"},
      {"clBlue", TextProp::Item, 12, 660, "Blue"},       {"clFuchsia", TextProp::Item, 13, 661, "Fuchsia"},
      {"clAqua", TextProp::Item, 14, 662, "Aqua"},       {"clWhite", TextProp::Item, 15, 663, "White"},
  };
  return table;
}

// The private chat window's title comes from the entry with an empty name: ApplyTexts applies
// WindowTitle entries to the window itself without a name lookup. The formatting controls reuse
// the main window's numbers (445 to 451), so both chats show the same translations.
const std::vector<TextEntry>& XMPPPrivateTexts() {
  static const std::vector<TextEntry> table = {
      {"", TextProp::WindowTitle, 0, 462, "Private messages"},
      {"btnXMPPSmiles", TextProp::Hint, 0, 445, "Animated smiles", ""},
      {"btnXMPPSend", TextProp::Text, 0, 455, "Send", ""},
      {"btnXMPPSend", TextProp::Hint, 0, 454, "Send message<br>CTRL + ENTER", ""},
      {"btnXMPPBold", TextProp::Hint, 0, 446, "Bold", ""},
      {"btnXMPPItalic", TextProp::Hint, 0, 447, "Italic", ""},
      {"btnXMPPUnderline", TextProp::Hint, 0, 448, "Underline", ""},
      {"edtXMPPFontSize", TextProp::Hint, 0, 449, "Message font size", ""},
      {"btnXMPPDirection", TextProp::Hint, 0, 450, "Text direction", ""},
      {"cbbXMPPColor", TextProp::Hint, 0, 451, "Name color", ""},
      {"btnXMPPCleanPrivate", TextProp::Hint, 0, 461, "Clear current user history", ""},
      {"btnXMPPPrivateSendFile", TextProp::Hint, 0, 373, "Transfer file", ""},
  };
  return table;
}

// Texts of the game editing window. Several numbers are shared with the main table (105, 21, 463),
// so one translated string serves every control that uses it.
const std::vector<TextEntry>& EditTexts() {
  static const std::vector<TextEntry> table = {
      {"grpCoverArt", TextProp::Text, 0, 275, "Cover", ""},
      {"rbPos", TextProp::Text, 0, 275, "Cover", ""},
      {"rbPosB", TextProp::Text, 0, 276, "Back cover", ""},
      {"btnPosShow", TextProp::Hint, 0, 463, "Open image in system", ""},
      {"btnGooglePos", TextProp::Hint, 0, 464, "Search cover on Google", ""},
      {"lblName", TextProp::Text, 0, 105, "Name", ":"},
      {"lblYear", TextProp::Text, 0, 21, "Date", ":"},
      {"lblPublisher", TextProp::Text, 0, 194, "Publisher / Developer", ":"},
      {"lblPlayers", TextProp::Text, 0, 465, "Number of players", ":"},
      {"lblGenre", TextProp::Text, 0, 20, "Genre", ":"},
      {"cbbDateDay", TextProp::Hint, 0, 377, "Day", ""},
      {"cbbDateMonth", TextProp::Hint, 0, 378, "Month", ""},
      {"cbbDateYear", TextProp::Hint, 0, 379, "Year", ""},
      {"imgAddGenre", TextProp::Hint, 0, 466, "Add genre", ""},
      {"btnSave", TextProp::Hint, 0, 107, "Save changes", ""},
      {"btnCancel", TextProp::Hint, 0, 87, "Cancel", ""},
      {"btnGOptions", TextProp::Hint, 0, 467, "Show Google search settings", ""},
      {"cbbCoverRegion", TextProp::Hint, 0, 468, "Cover region<br>(for Cloud)", ""},
      {"btnCloudUpload", TextProp::Hint, 0, 469, "Upload information to Cloud", ""},
      {"grpGoogle", TextProp::Text, 0, 470, "Google search", ""},
      {"btnGoogleHide", TextProp::Hint, 0, 471, "Set image", ""},
      {"btnGoogleOpen", TextProp::Hint, 0, 463, "Open image in system", ""},
      {"btnScrHTTP", TextProp::Hint, 0, 472, "Get screenshot from clipboard link", ""},
      {"btnScrAdd", TextProp::Hint, 0, 473, "Add screenshot(s) from file (jpg, png)", ""},
      {"btnScrKill", TextProp::Hint, 0, 474, "Delete selected screenshots", ""},
      {"btnScrShow", TextProp::Hint, 0, 463, "Open image in system", ""},
      {"btnScrLeft", TextProp::Hint, 0, 475, "Move back", ""},
      {"btnScrRight", TextProp::Hint, 0, 476, "Move forward", ""},
      {"btnGoogleScr", TextProp::Hint, 0, 477, "Search screenshots on Google", ""},
      {"lvScr", TextProp::Hint, 0, 478, "Hold Ctrl to select multiple screenshots", ""},
      {"lblGSearchPos", TextProp::Text, 0, 479, "Cover search string", ":"},
      {"lblGSearchPosB", TextProp::Text, 0, 480, "Back cover search string", ":"},
      {"lblGsearchScr", TextProp::Text, 0, 481, "Screenshot search string", ":"},
      {"lblGoogleCount", TextProp::Text, 0, 482, "Output results", ":"},
      {"btnDefault", TextProp::Text, 0, 483, "Default", ""},
      {"grpInfo", TextProp::Text, 0, 304, "Information", ""},
  };
  return table;
}

// Texts of the multigame window. The two ReplaceS entries splice text 270 into the %S% slot, so
// with the defaults btnAddPos reads 'Get cover from file (jpg,png)' and btnAddPosURL reads 'Get
// cover on link from clipboard'.
const std::vector<TextEntry>& MultiGameTexts() {
  static const std::vector<TextEntry> table = {
      {"lblTitle", TextProp::Text, 0, 484, "Title", ":"},
      {"btnCancel", TextProp::Hint, 0, 87, "Cancel", ""},
      {"btnAddPos", TextProp::Hint, 0, 271, "Get %S% from file (jpg,png)", "", TextTail::ReplaceS, 270, "cover"},
      {"imgPos", TextProp::Hint, 0, 463, "Open image in system", ""},
      {"btnAddPosURL", TextProp::Hint, 0, 272, "Get %S% on link from clipboard", "", TextTail::ReplaceS, 270, "cover"},
      {"btnDelPos", TextProp::Hint, 0, 293, "Delete cover", ""},
  };
  return table;
}

// Column entries set header texts 0 to 2 of both core lists; setColumn first widens a tree widget
// that has fewer columns.
const std::vector<TextEntry>& RetroArchTexts() {
  static const std::vector<TextEntry> table = {
      {"lblRetroArchEmuls1", TextProp::Text, 0, 416, "Available", ":"},
      {"lblRetroArchEmuls2", TextProp::Text, 0, 417, "Installed", ":"},
      {"btnRetroArchUpdate", TextProp::Hint, 0, 485, "Refresh list of available cores", ""},
      {"btnRetroArchAdd", TextProp::Hint, 0, 325, "Install", ""},
      {"btnRetroArchDel", TextProp::Hint, 0, 88, "Delete", ""},
      {"btnRetroArchExit", TextProp::Hint, 0, 25, "Close", ""},
      {"lvCores1", TextProp::Column, 0, 486, "Core name"},
      {"lvCores1", TextProp::Column, 1, 487, "Dll file"},
      {"lvCores1", TextProp::Column, 2, 21, "Date"},
      {"lvCores2", TextProp::Column, 0, 486, "Core name"},
      {"lvCores2", TextProp::Column, 1, 487, "Dll file"},
      {"lvCores2", TextProp::Column, 2, 21, "Date"},
  };
  return table;
}

// The extraction window's texts, all of them plain Text entries.
const std::vector<TextEntry>& ExtractTexts() {
  static const std::vector<TextEntry> table = {
      {"chkExtractSubDir", TextProp::Text, 0, 112, "Create a subdirectory with archive name", ""},
      {"chkExtractNoForOne", TextProp::Text, 0, 488, "Do not create a subdirectory with the archive name for one file", ""},
      {"chkExtractAlphabet", TextProp::Text, 0, 489, "Sort in subdirectories in alphabetical order", ""},
      {"chkExtractDivide", TextProp::Text, 0, 490, "Split into subdirectories if number of files exceeds", ":"},
      {"chkExtractNoSup", TextProp::Text, 0, 491, "Do not extract mapper files that are not supported Everdrive N8 (NES)", ""},
      {"lblDelete", TextProp::Text, 0, 492, "Files found in the specified directory !!!", ""},
      {"chkDelete", TextProp::Text, 0, 493, "Delete these files before extracting?", ""},
      {"btnExtractCancel", TextProp::Text, 0, 87, "Cancel", ""},
      {"btnExtract", TextProp::Text, 0, 494, "Extract", ""},
  };
  return table;
}

namespace {

// A page of a tab widget: its index there, else -1.
int pageIndex(QWidget* w, QTabWidget** tabs) {
  // A widget without a parent has no grandparent to test.
  if (!w || !w->parentWidget()) return -1;
  // A QTabWidget keeps its pages in an internal stacked widget, so a page's parent is that stack
  // and its grandparent is the tab widget itself.
  auto* tw = qobject_cast<QTabWidget*>(w->parentWidget()->parentWidget());
  if (!tw) return -1;
  *tabs = tw;
  // tabs is written as soon as the grandparent is a tab widget. indexOf still gives -1 if the
  // widget is not one of its pages, and callers use tabs only when the index is 0 or more.
  return tw->indexOf(w);
}

// Sets the visible text of whatever kind of control obj is, testing the more specific types first.
// QMenu is itself a QWidget, so it must be caught before the last branch, which would otherwise
// set its window title instead of its menu title. Objects of none of these types are left
// untouched.
void setText(QObject* obj, const QString& s) {
  if (auto* b = qobject_cast<QAbstractButton*>(obj))
    b->setText(s);
  else if (auto* g = qobject_cast<QGroupBox*>(obj))
    g->setTitle(s);
  else if (auto* l = qobject_cast<QLabel*>(obj))
    l->setText(s);
  else if (auto* p = qobject_cast<CategoryPanel*>(obj))
    p->setTitle(s);
  else if (auto* m = qobject_cast<QMenu*>(obj))
    m->setTitle(s);
  else if (auto* a = qobject_cast<QAction*>(obj))
    a->setText(s);
  else if (auto* w = qobject_cast<QWidget*>(obj))
    w->setWindowTitle(s);
}

// Puts a hint where it shows: on an action's tooltip, on the tab of a tab page, or else on the
// widget's own tooltip. Anything that is neither an action nor a widget is ignored.
void setHint(QObject* obj, const QString& s) {
  if (auto* a = qobject_cast<QAction*>(obj)) {
    a->setToolTip(s);
    return;
  }
  auto* w = qobject_cast<QWidget*>(obj);
  if (!w) return;
  QTabWidget* tabs = nullptr;
  const int index = pageIndex(w, &tabs);
  if (index >= 0) {
    // A page shows its hint on its tab.
    tabs->setTabToolTip(index, s);
    return;
  }
  w->setToolTip(s);
}

// Names one header column. QTreeWidget is tested first because it is also a QAbstractItemView. For
// other views the text goes to the model's horizontal header, and a view with no model is left
// alone.
void setColumn(QObject* obj, int column, const QString& s) {
  if (auto* tw = qobject_cast<QTreeWidget*>(obj)) {
    // Grows the tree so that its header has the column: a tree with 1 column given column 2 gets a
    // count of 3.
    if (tw->columnCount() <= column) tw->setColumnCount(column + 1);
    tw->headerItem()->setText(column, s);
  } else if (auto* v = qobject_cast<QAbstractItemView*>(obj)) {
    // The result of setHeaderData is not checked, so a model that refuses header edits keeps its
    // old text.
    if (v->model()) v->model()->setHeaderData(column, Qt::Horizontal, s);
  }
}

}  // namespace

// The language's code is text number 195, with 'en-US' as the default passed to LangStr.
// SetLangStrings and Aria2ManualUrl compare the result with 'en-US' and 'ru-RU' exactly.
QString LanguageCode() { return LangStr(195, QStringLiteral("en-US")); }

// The contact address is built from the host part of MakerServerUrl, so it follows that URL;
// QUrl::host drops the scheme, port and path.
QString MakerEmail() { return QStringLiteral("support@") + QUrl(MakerServerUrl()).host(); }

// Picks the Russian edition of the aria2c manual only when the code is exactly 'ru-RU'; any other
// code, including 'ru' alone, gets the English edition.
QString Aria2ManualUrl() {
  return LanguageCode() == QLatin1String("ru-RU") ? QStringLiteral("https://aria2.github.io/manual/ru/html/aria2c.html")
                                                   : QStringLiteral("https://aria2.github.io/manual/en/html/aria2c.html");
}

// Builds an entry's string in a fixed order: prefix, the numbered text, suffix, then the tail. The
// tail either appends a second numbered text, replaces %S% in the string built so far with that
// text, or appends the maker's home URL or contact address. For example, imgAboutHomePage becomes
// text 497, then ': ', then the URL. number2 and def2 are read only by SecondText and ReplaceS.
QString EntryText(const TextEntry& e) {
  QString s = QString::fromUtf8(e.prefix) + LangStr(e.number, QString::fromUtf8(e.def)) + QString::fromUtf8(e.suffix);
  switch (e.tail) {
    case TextTail::None: break;
    case TextTail::SecondText: s += LangStr(e.number2, QString::fromUtf8(e.def2)); break;
    // QString::replace replaces every occurrence, including any %S% that came from the prefix or
    // suffix. A string without %S% comes back unchanged.
    case TextTail::ReplaceS: s.replace(QStringLiteral("%S%"), LangStr(e.number2, QString::fromUtf8(e.def2))); break;
    case TextTail::MakerHome: s += MakerServerUrl(); break;
    case TextTail::MakerEmail: s += MakerEmail(); break;
  }
  return s;
}

// Applies one table to a window and returns how many entries found no control of their name; a
// null window returns 0. The name map is built once per call, so controls created after this call
// get their texts only at the next call. An entry whose control exists but has the wrong type,
// such as an Item entry on a non-combo, is skipped without counting as missing.
int ApplyTexts(QWidget* window, const std::vector<TextEntry>& table) {
  if (!window) return 0;
  const auto named = NamedObjects(window);
  int missing = 0;
  for (const auto& e : table) {
    // WindowTitle entries target the window itself, so their empty control name is never looked up
    // and never counts as missing.
    QObject* obj = e.prop == TextProp::WindowTitle ? window : named.value(QLatin1String(e.control));
    if (!obj) {
      // The count is only returned; the callers in this file discard it.
      ++missing;
      continue;
    }
    // The string is built only once the control is found, so entries for absent controls cost no
    // text lookup.
    const QString s = EntryText(e);
    switch (e.prop) {
      case TextProp::Text: setText(obj, s); break;
      case TextProp::Hint: setHint(obj, s); break;
      // Captions take the same path as texts; setText turns them into the menu's title or the
      // action's text.
      case TextProp::Caption: setText(obj, s); break;
      case TextProp::Item:
        // Item entries pad the box with empty rows until the index exists and then set that row's
        // text. For example, an empty box given index 3 gets four rows. setItemText leaves each
        // row's data as it was.
        if (auto* c = qobject_cast<QComboBox*>(obj)) {
          while (c->count() <= e.index) c->addItem(QString());
          c->setItemText(e.index, s);
        }
        break;
      case TextProp::Column: setColumn(obj, e.index, s); break;
      case TextProp::TitleButton:
        // TitleButton renames the first action of a menu bar. A bar with no actions, or a control
        // of another type, is left as it is.
        if (auto* bar = qobject_cast<QMenuBar*>(obj); bar && !bar->actions().isEmpty())
          bar->actions().constFirst()->setText(s);
        break;
      case TextProp::WindowTitle:
        if (auto* w = qobject_cast<QWidget*>(obj)) w->setWindowTitle(s);
        break;
    }
  }
  return missing;
}

// Translates the names in every colour box of the window and returns how many combo boxes had at
// least one item recognised. Items are matched by their data string, not by their shown text: an
// item whose data is 'clRed' gets the text for number 657. Items with any other data keep their
// text, so one box can mix colours with other entries.
int ApplyColorNames(QWidget* window) {
  if (!window) return 0;
  // Built on each call, because EntryText reads the current language through LangStr.
  QHash<QString, QString> names;
  for (const auto& e : ColorNameTexts()) names.insert(QLatin1String(e.control), EntryText(e));
  int boxes = 0;
  for (QObject* obj : NamedObjects(window)) {
    auto* combo = qobject_cast<QComboBox*>(obj);
    if (!combo) continue;
    bool colorBox = false;
    for (int i = 0; i < combo->count(); ++i) {
      const auto it = names.constFind(combo->itemData(i).toString());
      if (it == names.constEnd()) continue;
      combo->setItemText(i, *it);
      colorBox = true;
    }
    // A box counts once, however many of its items matched.
    if (colorBox) ++boxes;
  }
  return boxes;
}

// Each secondary window gets its own table. A null window is skipped, since ApplyTexts returns at
// once for it.
void SetExtractLang(QWidget* window) { ApplyTexts(window, ExtractTexts()); }
void SetRetroArchLang(QWidget* window) { ApplyTexts(window, RetroArchTexts()); }
void SetMultiGameLang(QWidget* window) { ApplyTexts(window, MultiGameTexts()); }
void SetEditLang(QWidget* window) { ApplyTexts(window, EditTexts()); }
// The private chat window has a name colour box, so after its texts its colour names are
// translated too. Both steps return early on a null window.
void SetXMPPPrivateLang(QWidget* window) {
  ApplyTexts(window, XMPPPrivateTexts());
  ApplyColorNames(window);
}

// Fills the language menu and the cbbLang box with one entry per ini file in the program's LANG
// folder. Each entry shows the file's [strings] name, and the entry named by the CurLang setting
// is ticked. Returns the current language file name in lower case, also when the menu or the box
// is not found or reading fails.
QString GetLangList(QWidget* root) {
  // Used when there is no settings file at all; it is already lower case, like the value after the
  // lower-casing below.
  QString current = QStringLiteral("russian.ini");
  try {
    // CurLang is read only when SettingsIni exists. Its default differs from the fallback above
    // only in letter case, which the lower-casing removes.
    if (SettingsIni) current = SettingsIni->ReadString(kSettings, QStringLiteral("CurLang"), QStringLiteral("Russian.ini"));
    // Lower-cased so that the comparison with each file name below ignores letter case.
    current = current.toLower();
    auto* menu = FindNamedAs<QMenu>(root, QStringLiteral("mnuMenuLang"));
    auto* list = FindNamedAs<QComboBox>(root, QStringLiteral("cbbLang"));
    // Without both controls nothing is built, but the current name is still returned.
    if (!menu || !list) return current;
    // The new actions are created with the group that ResetChoiceMenu returns as their parent, so
    // the group owns them.
    auto* group = ResetChoiceMenu(menu);
    // Blocks the box's signals for the rest of this scope, so clearing, adding and selecting rows
    // here run no index-changed handler.
    const QSignalBlocker block(list);
    list->clear();
    // Files ending in ".ini" in any letter case count.
    QDir dir(AppDir() + QStringLiteral("LANG"));
    // Only plain files count; a folder whose name ends in .ini is left out.
    dir.setFilter(QDir::Files);
    dir.setNameFilters({QStringLiteral("*.ini")});
    // Without sorting, the files come in the order the directory yields them. The menu and the box
    // are filled in the same loop, so the box's row i and the i-th action added here name the same
    // file.
    dir.setSorting(QDir::Unsorted);
    for (const QString& file : dir.entryList()) {
      const IniFile ini(dir.filePath(file));
      // The display name is read from the name key of the file's strings section; the file is not
      // otherwise checked.
      const QString name = ini.ReadString(QStringLiteral("strings"), QStringLiteral("name"));
      auto* item = new QAction(name, group);
      item->setCheckable(true);
      // The action keeps the bare file name, not the full path, as its data, and its tooltip shows
      // the same name.
      item->setData(file);
      item->setToolTip(file);
      menu->addAction(item);
      list->addItem(name);
      // The file name is lower-cased here as well. If several files differ only in case, each of
      // them matches, and the box's current row ends on the last one.
      if (file.toLower() == current) {
        MarkCurrentChoice(item);
        // count() - 1 is the row just added.
        list->setCurrentIndex(list->count() - 1);
      }
    }
  } catch (const std::exception& e) {
    // Any std::exception thrown while reading the files ends the loop here. The entries added so
    // far stay in the menu and the box. The message shown is itself looked up through LangStr.
    ReportError(QStringLiteral("GetLangList"), e, LangStr(1520, QStringLiteral("The interface languages could not be read")));
  }
  return current;
}

// Switches the whole interface to the language in fileName. The file is opened first because every
// later LangStr call reads from it. Then the main table is applied, texts that copy or depend on
// other controls are set, tab captions are shortened, and each secondary window and Qt's own texts
// follow. An error is reported, and the texts already changed keep the new language.
void SetLangStrings(QWidget* root, const QString& fileName) {
  try {
    OpenLanguageFile(fileName);
    ApplyTexts(root, MainWindowTexts());

    // Texts that repeat another control's text.
    const auto named = NamedObjects(root);
    auto widget = [&named](const char* n) { return qobject_cast<QWidget*>(named.value(QLatin1String(n))); };
    if (auto* g = qobject_cast<QGroupBox*>(widget("grpMain")))
      g->setTitle(LangStr(383, QStringLiteral("Covers / screenshots")));
    if (auto* g = qobject_cast<QGroupBox*>(widget("grpGGList")))
      g->setTitle(LangStr(165, QStringLiteral("Codes and secrets")));
    // These copies read tooltips that the main table has just set, so they must stay after
    // ApplyTexts.
    if (auto* w = widget("btnGGSearch")) w->setToolTip(widget("edtGGSearch")->toolTip());
    if (auto* w = widget("edtShortGenre")) w->setToolTip(widget("chkShortGenre")->toolTip());
    // The sync button's tooltip repeats its caption, text 127 from the main table.
    if (auto* b = qobject_cast<QAbstractButton*>(widget("btnSync"))) b->setToolTip(b->text());
    // Captions that follow a choice, as their handlers set them: the chat's
    // account button names the ticked mode, the codes editor's text label
    // names what the text holds in the current mode.
    if (auto* b = qobject_cast<QAbstractButton*>(widget("btnXMPPRegLog2"))) {
      auto* reg = qobject_cast<QAbstractButton*>(widget("rbXMPPReg"));
      // A missing radio button counts as login mode.
      const bool registering = reg && reg->isChecked();
      b->setText(registering ? LangStr(131, QStringLiteral("Registration")) : LangStr(76, QStringLiteral("Login")));
    }
    if (auto* l = qobject_cast<QLabel*>(widget("lblGGText"))) {
      auto* type = qobject_cast<QComboBox*>(widget("cbbGGType"));
      // Row 0 of cbbGGType is the codes mode. In it the label reads 'Destination:'; in any other
      // row, or without the box, it reads 'Text:'.
      const bool codes = type && type->currentIndex() == 0;
      l->setText((codes ? LangStr(133, QStringLiteral("Destination")) : LangStr(134, QStringLiteral("Text"))) +
                 QLatin1Char(':'));
    }
    // The main window's colour boxes are translated after the table and the fix-ups, and no later
    // step in this method renames them.
    ApplyColorNames(root);
    // The tabs carry short captions (their hints say the rest).
    static const struct {
      const char* page;
      int number;
      const char* def;
    } kTabCaptions[] = {
        {"tsMain", 399, "Covers"},       {"tsGameGenie", 384, "Codes"},   {"tsPlatforms", 130, "Systems"},
        {"tsScarData", 411, "Database"}, {"tsEmuls", 248, "Emulators"},   {"tsOnline", 68, "Online"},
        {"tsYouTube", 636, "Video"},     {"tsMusic", 623, "Music"},       {"tsOptions", 288, "Settings"},
        {"tsAbout", 496, "About"},       {"tsSystem", 15, "System"},      {"tsView", 500, "View"},
        {"tsSearch", 501, "Search / Log"}, {"tsCatalog", 10, "Catalog"}, {"tsXMPP", 502, "Download / Online / YouTube"},
    };
    for (const auto& t : kTabCaptions) {
      QTabWidget* tabs = nullptr;
      const int index = pageIndex(widget(t.page), &tabs);
      // Pages that are not found, or are not on a tab widget, are skipped.
      if (index >= 0) tabs->setTabText(index, LangStr(t.number, QString::fromUtf8(t.def)));
    }

    // The database tab's group check box is reached through TabDatabase's accessor rather than
    // through the name map.
    if (auto* db = qobject_cast<TabDatabase*>(named.value(QStringLiteral("tsScarData"))))
      db->groupCheckBox()->setText(LangStr(69, QStringLiteral("All")));

    // The secondary windows are updated after the main window, all from the newly opened file.
    // Each call returns at once for a null window.
    SetXMPPPrivateLang(SecondaryWindowOf(SecondaryWindow::XMPPPrivate));
    SetEditLang(SecondaryWindowOf(SecondaryWindow::Edit));
    SetMultiGameLang(SecondaryWindowOf(SecondaryWindow::MultiGame));
    SetRetroArchLang(SecondaryWindowOf(SecondaryWindow::RetroArch));
    SetExtractLang(SecondaryWindowOf(SecondaryWindow::Extract));

    // Language-dependent details.
    const QString code = LanguageCode();
    // Qt's standard texts (the buttons of message boxes) in the same language.
    LoadQtTranslation(code);
    // Any code other than exactly 'en-US' shows the translate buttons and the translate menu item;
    // 'en-US' hides them.
    const bool translate = code != QLatin1String("en-US");
    for (const char* n : {"btnTranslate", "btnTranslateOrig"})
      if (auto* w = widget(n)) w->setVisible(translate);
    if (auto* a = qobject_cast<QAction*>(named.value(QStringLiteral("mnuTranslate")))) a->setVisible(translate);
    const bool russian = code == QLatin1String("ru-RU");
    // Gives the translate button picture 16 of the Buttons list for Russian and picture 22 for any
    // other language.
    if (auto* w = widget("btnTranslate")) SetImageIndex(w, russian ? 16 : 22);
    if (auto* p = qobject_cast<CategoryPanel*>(widget("cpnlOthers"))) {
      // Only the imageIndex property is set here; unlike SetImageIndex, this does not set the
      // panel's picture itself.
      p->setProperty("imageIndex", russian ? 4 : 5);
      // The title is fixed in code, not read from the language file: the Russian form under ru-RU,
      // 'Others' in every other language.
      p->setTitle(russian ? QStringLiteral("Другие") : QStringLiteral("Others"));
    }
    if (auto* l = qobject_cast<QLabel*>(widget("lblAria2CmdHelp"))) {
      const QString url = Aria2ManualUrl();
      // The URL is kept in the 'url' property as well as in the link.
      l->setProperty("url", url);
      // toHtmlEscaped keeps characters such as & or quotes in the URL from breaking the href
      // attribute.
      l->setText(QStringLiteral("<a href=\"%1\">aria2c --help</a>").arg(url.toHtmlEscaped()));
      // Clicking the link opens it through the desktop services instead of emitting linkActivated.
      l->setOpenExternalLinks(true);
    }
  } catch (const std::exception& e) {
    // An error from opening the file or applying the texts ends the switch here, and the steps
    // after it are not run.
    ReportError(QStringLiteral("SetLangStrings"), e, LangStr(1520, QStringLiteral("The interface languages could not be read")));
  }
}

}  // namespace kv
