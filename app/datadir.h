// Where the program finds its data when it is not started in a show folder,
// and a new show folder made from the shipped data.
#pragma once

// A folder holds data when it has the font sheet or the archive.
int FolderHoldsData(const char* folder);

// The installed data beside the program: PROGRAM/../share/tamrix, found from
// the program's own path, so an unpacked tree works as well as /usr. Null
// when the program's path cannot be read.
const char* InstalledDataFolder(void);

// `preferred` when it holds data, else the installed folder when that does,
// else `preferred`.
const char* DataFolderOr(const char* preferred);

// Before start-up, with the --data folder entered already (null without the
// option): a working folder without data gives way to the installed folder.
void LookForData(const char* dataOption);

// What the "no data" line adds after the working folder it names: the other
// places that were looked in ("" when none was).
const char* DataSearchNote(void);

// `tamrix --new-show DIR`: -1 when the command line has no --new-show, else
// the exit status after the show folder was made (0) or refused.
int NewShowMain(int argc, char** argv);
