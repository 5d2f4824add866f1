/* The retail CD library's file routines, called by their addresses in the supported build; the host's
   virtual-CD calls stand in for them. Selecting answers 1 when the archive was found; the others answer 0 on
   success. */
#ifndef CX_GUEST_RETAIL_CD_LIBRARY_H
#define CX_GUEST_RETAIL_CD_LIBRARY_H

typedef int (*SelectArchive)(const char* name);
typedef int (*DeselectArchive)(void);
typedef int (*OpenByName)(const char* name, unsigned* handle);
typedef int (*OpenFileSize)(unsigned handle, unsigned* size);
typedef int (*ReadNextPart)(unsigned handle, unsigned char* destination, unsigned limit, unsigned* count);
typedef int (*CloseFile)(unsigned* handle);

#define SELECT_ARCHIVE ((SelectArchive)0x800DEC7C)
#define DESELECT_ARCHIVE ((DeselectArchive)0x800DEC48)
#define OPEN_BY_NAME ((OpenByName)0x800DEEF4)
#define OPEN_FILE_SIZE ((OpenFileSize)0x800DF148)
#define READ_NEXT_PART ((ReadNextPart)0x800DF198)
#define CLOSE_FILE ((CloseFile)0x800DF3B0)

#endif
