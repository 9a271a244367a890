/*
 * Gives each named part of the window one compile-time string, spelled exactly like its constant,
 * so that the code that sets a name and the code that looks it up share one spelling. A mistyped
 * constant stops the build, while a mistyped literal would only make the lookup come back empty.
 * The values all differ and must stay so: Qt accepts two objects with the same name, and a lookup
 * for a single object then returns just one of them. Qt compares the names whole and with regard
 * to case.
 */
#pragma once

// The object names of the window's parts: the layout gives them, the tests and the
// screenshot helper find the parts by them.

namespace norvane::names {

// The window, its bands and its header.
inline constexpr char Main[] = "Main";
// The number is part of the name and no index: the panels run from 1 to 7 and then jump to 23, so
// names cannot be built by counting up. GPanel2 is also the beginning of GPanel23; a search by
// prefix would take both, a search for the whole name takes one.
inline constexpr char GPanel1[] = "GPanel1";  // header band
inline constexpr char GPanel2[] = "GPanel2";  // bottom band
inline constexpr char GPanel3[] = "GPanel3";  // left band
inline constexpr char GPanel4[] = "GPanel4";  // right band
inline constexpr char GPanel5[] = "GPanel5";  // centre
inline constexpr char GPanel6[] = "GPanel6";  // the LED's box
inline constexpr char GPanel7[] = "GPanel7";  // the status line's bar
inline constexpr char GPanel23[] = "GPanel23";  // navigation pictures
// Image1 to Image3 and JvImage1 to JvImage3 differ only in the prefix and name different objects;
// a lookup for one does not find the other.
inline constexpr char Image1[] = "Image1";
inline constexpr char Image2[] = "Image2";
inline constexpr char Image3[] = "Image3";
inline constexpr char JvImage1[] = "JvImage1";
inline constexpr char JvImage2[] = "JvImage2";
inline constexpr char JvImage3[] = "JvImage3";
inline constexpr char JvImage4[] = "JvImage4";
// Here the number agrees with that of the page: 5 is History and 6 is Store and users, for JvImage
// and TabSheet alike. Keep the pairs in step when renumbering.
inline constexpr char JvImage5[] = "JvImage5";  // History
inline constexpr char JvImage6[] = "JvImage6";  // Store and users
inline constexpr char JvLabel1[] = "JvLabel1";    // version
inline constexpr char JvLabel2[] = "JvLabel2";    // page title
inline constexpr char JvLabel13[] = "JvLabel13";  // last result
inline constexpr char JvLabel29[] = "JvLabel29";  // status line
inline constexpr char JvLabel30[] = "JvLabel30";  // "Spam meter"
inline constexpr char Gauge1[] = "Gauge1";
// The dxButton numbers are spread over two groups: 6 and 8 stand here, 1, 2 and 7 among the
// settings pages. Look at both before choosing a number for another button.
inline constexpr char dxButton6[] = "dxButton6";  // "Import (test) files"
inline constexpr char dxButton8[] = "dxButton8";  // start/stop
inline constexpr char JvTransLED1[] = "JvTransLED1";
inline constexpr char JvPageControl1[] = "JvPageControl1";

// The pages and the grids.
inline constexpr char TabSheet1[] = "TabSheet1";
inline constexpr char TabSheet2[] = "TabSheet2";
inline constexpr char TabSheet3[] = "TabSheet3";
inline constexpr char TabSheet4[] = "TabSheet4";
inline constexpr char TabSheet5[] = "TabSheet5";  // History
inline constexpr char TabSheet6[] = "TabSheet6";  // Store and users
inline constexpr char ProcessedCount[] = "ProcessedCount";
inline constexpr char SkippedCount[] = "SkippedCount";
inline constexpr char SpamCount[] = "SpamCount";
inline constexpr char NonSpamCount[] = "NonSpamCount";
inline constexpr char IgnoredCount[] = "IgnoredCount";
inline constexpr char AdvStringGrid1[] = "AdvStringGrid1";  // the queue
inline constexpr char ActivityGrid[] = "ActivityGrid";
inline constexpr char ClearScreen[] = "ClearScreen";

// The tray menu, also the header's context menu.
inline constexpr char PopupMenu1[] = "PopupMenu1";
inline constexpr char Show1[] = "Show1";
inline constexpr char Hide1[] = "Hide1";
inline constexpr char Settings1[] = "Settings1";
inline constexpr char About1[] = "About1";
inline constexpr char Stopservice1[] = "Stopservice1";

// The settings pages.
inline constexpr char JvDirectoryEdit1[] = "JvDirectoryEdit1";
inline constexpr char JvDirectoryEdit2[] = "JvDirectoryEdit2";
inline constexpr char JvDirectoryEdit3[] = "JvDirectoryEdit3";
inline constexpr char JvFilenameEdit1[] = "JvFilenameEdit1";
inline constexpr char JvFilenameEdit2[] = "JvFilenameEdit2";
inline constexpr char JvFilenameEdit3[] = "JvFilenameEdit3";
inline constexpr char JvCheckBox1[] = "JvCheckBox1";
inline constexpr char JvCheckBox2[] = "JvCheckBox2";
inline constexpr char JvCheckBox3[] = "JvCheckBox3";
inline constexpr char JvEdit1[] = "JvEdit1";
inline constexpr char StoreLayoutFiles[] = "StoreLayoutFiles";
inline constexpr char StoreLayoutMaildir[] = "StoreLayoutMaildir";
inline constexpr char JvEdit2[] = "JvEdit2";
inline constexpr char JvSpinEdit1[] = "JvSpinEdit1";
inline constexpr char JvSpinEdit2[] = "JvSpinEdit2";
inline constexpr char JvSpinEdit3[] = "JvSpinEdit3";
inline constexpr char JvMemo1[] = "JvMemo1";
inline constexpr char dxButton1[] = "dxButton1";
inline constexpr char dxButton2[] = "dxButton2";
inline constexpr char dxButton7[] = "dxButton7";
inline constexpr char SpamdHostsEdit[] = "SpamdHostsEdit";
inline constexpr char SpamdCAFileEdit[] = "SpamdCAFileEdit";
inline constexpr char SpamdCertFileEdit[] = "SpamdCertFileEdit";
inline constexpr char SpamdKeyFileEdit[] = "SpamdKeyFileEdit";
inline constexpr char RunOwnDaemon[] = "RunOwnDaemon";
inline constexpr char RunProgram[] = "RunProgram";
inline constexpr char RunSpamdHosts[] = "RunSpamdHosts";
inline constexpr char ParallelScansEdit[] = "ParallelScansEdit";
inline constexpr char ScanTimeoutEdit[] = "ScanTimeoutEdit";
inline constexpr char SpamdGroup[] = "SpamdGroup";
inline constexpr char SpamAssassinLink[] = "SpamAssassinLink";
// The button and the counts are two objects, and the name of the second begins the name of the
// first, so a search by prefix for BayesCounts would return both.
inline constexpr char BayesCountsButton[] = "BayesCountsButton";
inline constexpr char BayesCounts[] = "BayesCounts";
inline constexpr char RecentLogLimit[] = "RecentLogLimit";
inline constexpr char UserFromPathEdit[] = "UserFromPathEdit";
inline constexpr char LearnFromMovesBox[] = "LearnFromMovesBox";
inline constexpr char JunkFoldersEdit[] = "JunkFoldersEdit";
inline constexpr char TrashFoldersEdit[] = "TrashFoldersEdit";
inline constexpr char KeepOriginalsEdit[] = "KeepOriginalsEdit";
inline constexpr char KeepOriginalsMBEdit[] = "KeepOriginalsMBEdit";
inline constexpr char HistoryDaysEdit[] = "HistoryDaysEdit";
inline constexpr char CatchUpBox[] = "CatchUpBox";
inline constexpr char MetricsListenEdit[] = "MetricsListenEdit";
inline constexpr char StoreUsersApply[] = "StoreUsersApply";  // "Apply settings" on "Store and users"
// Whether the pages' edits are applied.
inline constexpr char SettingsApplyNote[] = "SettingsApplyNote";
// ApplyFeedback hides a note while its text is empty, and a lookup by name finds hidden labels
// too. Finding a note therefore does not show that it is visible; its visibility or text has to be
// checked as well.
inline constexpr char SpamAssassinApplyNote[] = "SpamAssassinApplyNote";
inline constexpr char StoreUsersApplyNote[] = "StoreUsersApplyNote";
inline constexpr char RecentLogLimitNote[] = "RecentLogLimitNote";

}  // namespace norvane::names
