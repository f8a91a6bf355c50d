// SPDX-License-Identifier: MIT
// Reads an executable's resources through Windows' own calls, as Explorer does, for the Wine
// tests: prints its version strings, the icon sizes Windows loads, the manifest's run level and
// supported systems, and writes each icon picture and the manifest into a folder. Or reads a
// shortcut: its target, working folder and icon.
// Usage: resource_probe EXE FOLDER | resource_probe link SHORTCUT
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

int wmain(int argc, wchar_t **argv)
{
   if (argc == 3 && wcscmp(argv[1], L"link") == 0)
      return PrintShortcut(argv[2]) ? 0 : 1;
   if (argc != 3) {
      fwprintf(stderr, L"usage: resource_probe EXE FOLDER | resource_probe link SHORTCUT\n");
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
