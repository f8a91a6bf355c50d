// SPDX-License-Identifier: MIT
// Reads an executable's resources through Windows' own calls, as Explorer does, for the Wine
// tests: prints its version strings, the icon sizes Windows loads, the manifest's run level and
// supported systems, and writes each icon picture and the manifest into a folder. Or reads a
// shortcut: its target, working folder and icon. Or reads what a window of another program shows:
// its title and the text of every visible control in it, once the page has settled.
// Usage: resource_probe EXE FOLDER | resource_probe link SHORTCUT | resource_probe window TITLE SECONDS
#define COBJMACROS
#include <windows.h>
#include <shlobj.h>

#include <stdio.h>
#include <wchar.h>

static const int sizes[] = {16, 32, 48, 256};  // pixels, the icon sizes asked for

// Prints one string of the version information's US English, Unicode block, or "-".
static void PrintVersionString(const void *info, const wchar_t *name)
{
   wchar_t path[128];
   wchar_t *value = NULL;
   UINT length = 0;
   swprintf(path, 128, L"\\StringFileInfo\\040904B0\\%ls", name);
   if (VerQueryValueW(info, path, (void **)&value, &length) && length > 0)
      wprintf(L"%ls=%ls\n", name, value);
   else
      wprintf(L"%ls=-\n", name);
}

// Prints the fixed version numbers and the strings of the version information.
static void PrintVersion(const wchar_t *exe)
{
   DWORD handle = 0, size = GetFileVersionInfoSizeW(exe, &handle);
   static char info[65536];
   VS_FIXEDFILEINFO *fixed = NULL;
   UINT length = 0;
   if (size == 0 || size > sizeof info || !GetFileVersionInfoW(exe, 0, size, info)) {
      wprintf(L"version=none\n");
      return;
   }
   if (VerQueryValueW(info, L"\\", (void **)&fixed, &length) && length >= sizeof *fixed)
      wprintf(L"FixedFileVersion=%u.%u.%u.%u\nFixedProductVersion=%u.%u.%u.%u\n",
              HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
              HIWORD(fixed->dwFileVersionLS), LOWORD(fixed->dwFileVersionLS),
              HIWORD(fixed->dwProductVersionMS), LOWORD(fixed->dwProductVersionMS),
              HIWORD(fixed->dwProductVersionLS), LOWORD(fixed->dwProductVersionLS));
   const wchar_t *names[] = {L"CompanyName", L"FileDescription", L"FileVersion",
                             L"LegalCopyright", L"OriginalFilename", L"ProductName",
                             L"ProductVersion"};
   for (size_t i = 0; i < sizeof names / sizeof names[0]; i++)
      PrintVersionString(info, names[i]);
}

// Writes bytes into FOLDER\NAME; whether it could.
static BOOL WriteBytes(const wchar_t *folder, const wchar_t *name, const void *bytes, DWORD size)
{
   wchar_t path[MAX_PATH];
   swprintf(path, MAX_PATH, L"%ls\\%ls", folder, name);
   HANDLE f = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
   DWORD written = 0;
   BOOL ok = f != INVALID_HANDLE_VALUE && WriteFile(f, bytes, size, &written, NULL) &&
             written == size;
   if (f != INVALID_HANDLE_VALUE)
      CloseHandle(f);
   return ok;
}

// For each size: the picture Windows picks from the first icon group, written as icon-SIZE,
// and the size of the icon that LoadImage makes of it.
static void PrintIcons(HMODULE module, const wchar_t *folder)
{
   HRSRC group = FindResourceW(module, L"ALLEGRO_ICON", (LPCWSTR)RT_GROUP_ICON);
   void *directory = group ? LockResource(LoadResource(module, group)) : NULL;
   for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; i++) {
      int size = sizes[i], id = directory ? LookupIconIdFromDirectoryEx(directory, TRUE, size,
                                                                        size, LR_DEFAULTCOLOR)
                                          : 0;
      HRSRC picture = id ? FindResourceW(module, MAKEINTRESOURCEW(id), (LPCWSTR)RT_ICON) : NULL;
      wchar_t name[32];
      swprintf(name, 32, L"icon-%d", size);
      if (!picture || !WriteBytes(folder, name, LockResource(LoadResource(module, picture)),
                                  SizeofResource(module, picture))) {
         wprintf(L"icon %d=none\n", size);
         continue;
      }
      HICON icon = (HICON)LoadImageW(module, L"ALLEGRO_ICON", IMAGE_ICON, size, size, 0);
      ICONINFO ii;
      BITMAP bm = {0};
      if (icon && GetIconInfo(icon, &ii)) {
         GetObjectW(ii.hbmColor, sizeof bm, &bm);
         DeleteObject(ii.hbmColor);
         DeleteObject(ii.hbmMask);
      }
      wprintf(L"icon %d=%ldx%ld, %d bits\n", size, bm.bmWidth, bm.bmHeight, bm.bmBitsPixel);
      if (icon)
         DestroyIcon(icon);
   }
}

// Writes the manifest as manifest.xml, then prints what the activation context made of it:
// the run level and the supported systems.
static void PrintManifest(HMODULE module, const wchar_t *exe, const wchar_t *folder)
{
   HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), (LPCWSTR)RT_MANIFEST);
   if (!manifest || !WriteBytes(folder, L"manifest.xml",
                                LockResource(LoadResource(module, manifest)),
                                SizeofResource(module, manifest))) {
      wprintf(L"manifest=none\n");
      return;
   }
   ACTCTXW actctx;
   ZeroMemory(&actctx, sizeof actctx);
   actctx.cbSize = sizeof actctx;
   actctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
   actctx.lpSource = exe;
   actctx.lpResourceName = MAKEINTRESOURCEW(1);
   HANDLE context = CreateActCtxW(&actctx);
   if (context == INVALID_HANDLE_VALUE) {
      wprintf(L"activation context=failed %lu\n", GetLastError());
      return;
   }
   ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION level = {0};
   SIZE_T got = 0;
   if (QueryActCtxW(0, context, NULL, RunlevelInformationInActivationContext, &level,
                    sizeof level, &got))
      wprintf(L"run level=%d\n", (int)level.RunLevel);
   // The elements are 20 bytes after the count in older headers; newer systems add a 64-bit
   // version field, so 32 bytes aligned to 8: the layout is told from the size returned.
   static char compatibility[4096];
   if (QueryActCtxW(0, context, NULL, CompatibilityInformationInActivationContext,
                    compatibility, sizeof compatibility, &got) && got >= sizeof(DWORD)) {
      DWORD count = *(DWORD *)compatibility;
      SIZE_T offset = got == 8 + 32 * (SIZE_T)count ? 8 : 4, stride = offset == 8 ? 32 : 20;
      for (DWORD i = 0; i < count && offset + (i + 1) * stride <= got; i++) {
         const char *e = compatibility + offset + i * stride;
         if (*(const DWORD *)(e + sizeof(GUID)) != ACTCTX_COMPATIBILITY_ELEMENT_TYPE_OS)
            continue;
         wchar_t guid[64];
         StringFromGUID2((const GUID *)e, guid, 64);
         wprintf(L"supported os=%ls\n", guid);
      }
   }
   ReleaseActCtx(context);
}

// Prints a shortcut's target, working folder and icon as the shell reads them; whether it could.
static BOOL PrintShortcut(const wchar_t *path)
{
   IShellLinkW *link = NULL;
   IPersistFile *file = NULL;
   wchar_t target[MAX_PATH] = L"", folder[MAX_PATH] = L"", icon[MAX_PATH] = L"";
   int icon_index = -1;
   BOOL ok = SUCCEEDED(CoInitialize(NULL)) &&
             SUCCEEDED(CoCreateInstance(&CLSID_ShellLink, NULL, CLSCTX_INPROC_SERVER,
                                        &IID_IShellLinkW, (void **)&link)) &&
             SUCCEEDED(IShellLinkW_QueryInterface(link, &IID_IPersistFile, (void **)&file)) &&
             SUCCEEDED(IPersistFile_Load(file, path, STGM_READ)) &&
             SUCCEEDED(IShellLinkW_GetPath(link, target, MAX_PATH, NULL, 0)) &&
             SUCCEEDED(IShellLinkW_GetWorkingDirectory(link, folder, MAX_PATH)) &&
             SUCCEEDED(IShellLinkW_GetIconLocation(link, icon, MAX_PATH, &icon_index));
   if (ok)
      wprintf(L"target=%ls\nfolder=%ls\nicon=%ls,%d\n", target, folder, icon, icon_index);
   if (file)
      IPersistFile_Release(file);
   if (link)
      IShellLinkW_Release(link);
   return ok;
}

static wchar_t texts[16384];  // the texts of a window's controls, one a line

// Adds one control's text, if it has one, to the texts.
static BOOL CALLBACK AddText(HWND control, LPARAM unused)
{
   wchar_t text[512];
   (void)unused;
   if (IsWindowVisible(control) && GetWindowTextW(control, text, 512) > 0 &&
       wcslen(texts) + wcslen(text) + 8 < sizeof texts / sizeof *texts) {
      wcscat(texts, L"text=");
      wcscat(texts, text);
      wcscat(texts, L"\n");
   }
   return TRUE;
}

static const wchar_t *wanted_title;  // the start of the title of the window looked for
static HWND found_window;             // the window found with it

// Notes a visible top-level window whose title starts with the one looked for.
static BOOL CALLBACK FindTitled(HWND window, LPARAM unused)
{
   wchar_t text[512];
   (void)unused;
   if (IsWindowVisible(window) && GetWindowTextW(window, text, 512) > 0 &&
       wcsncmp(text, wanted_title, wcslen(wanted_title)) == 0) {
      found_window = window;
      return FALSE;
   }
   return TRUE;
}

// Waits up to SECONDS for a window whose title starts with TITLE, then prints its title and its visible controls'
// texts once two looks half a second apart agree; whether it was found.
static BOOL PrintWindowTexts(const wchar_t *title, int seconds)
{
   static wchar_t last[16384];
   HWND window = NULL;
   for (int waited = 0; waited < seconds * 10; waited++) {
      wanted_title = title;
      found_window = NULL;
      EnumWindows(FindTitled, 0);
      window = found_window;
      if (window) {
         texts[0] = 0;
         EnumChildWindows(window, AddText, 0);
         if (texts[0] && wcscmp(texts, last) == 0)
            break;
         wcscpy(last, texts);
         Sleep(500);
         waited += 4;
         continue;
      }
      Sleep(100);
   }
   if (!window || !texts[0]) {
      // What there is instead: the titles of the top-level windows.
      texts[0] = 0;
      EnumWindows(AddText, 0);
      wprintf(L"no window \"%ls\"; the windows shown:\n%ls", title, texts);
      return FALSE;
   }
   wprintf(L"title=%ls\n%ls", title, texts);
   return TRUE;
}

int wmain(int argc, wchar_t **argv)
{
   if (argc == 3 && wcscmp(argv[1], L"link") == 0)
      return PrintShortcut(argv[2]) ? 0 : 1;
   if (argc == 4 && wcscmp(argv[1], L"window") == 0)
      return PrintWindowTexts(argv[2], _wtoi(argv[3])) ? 0 : 1;
   if (argc != 3) {
      fwprintf(stderr, L"usage: resource_probe EXE FOLDER | resource_probe link SHORTCUT | "
                       L"resource_probe window TITLE SECONDS\n");
      return 2;
   }
   HMODULE module = LoadLibraryExW(argv[1], NULL, LOAD_LIBRARY_AS_DATAFILE);
   if (!module) {
      wprintf(L"cannot load %ls: %lu\n", argv[1], GetLastError());
      return 1;
   }
   PrintVersion(argv[1]);
   PrintIcons(module, argv[2]);
   PrintManifest(module, argv[1], argv[2]);
   FreeLibrary(module);
   return 0;
}
