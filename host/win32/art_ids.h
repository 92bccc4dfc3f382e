// Resource ids of the rasterised artwork. The same ids and sizes are listed
// in host/win32/CMakeLists.txt, which renders each SVG into them.
#pragma once

#include "host/layout.h"

namespace host::win32 {

inline constexpr int kProgramIconId = 1;
// Pictures that are no Art of their own: the logos on the backgrounds.
inline constexpr int kLogoArt = 1000;
inline constexpr int kLogoBoxArt = 1001;

struct ArtResource {
  int art;  // host::Art as int, or one of the logo values above
  int id;   // RCDATA id: raw RGBA, side x side pixels
  int side;
};

inline constexpr ArtResource kArtResources[] = {
    {static_cast<int>(Art::ToolbarDownloadPage), 101, 64},
    {static_cast<int>(Art::ToolbarHome), 102, 64},
    {static_cast<int>(Art::ToolbarResources), 103, 64},
    {static_cast<int>(Art::ToolbarShare), 104, 64},
    {static_cast<int>(Art::ToolbarFeedback), 105, 64},
    {static_cast<int>(Art::ToolbarPromote), 106, 64},
    {static_cast<int>(Art::ToolbarSponsor), 107, 64},
    {static_cast<int>(Art::ToolbarVideo), 108, 64},
    {static_cast<int>(Art::VideoToolbarMain), 109, 48},
    {static_cast<int>(Art::VideoToolbarRecruit), 110, 48},
    {static_cast<int>(Art::VideoToolbarSignIn), 111, 48},
    {static_cast<int>(Art::VideoToolbarSponsor), 112, 48},
    {static_cast<int>(Art::VideoToolbarForum), 113, 48},
    {static_cast<int>(Art::TreeFolderArrow), 114, 16},
    {static_cast<int>(Art::TreeChart), 115, 16},
    {static_cast<int>(Art::TreeFolder), 116, 16},
    {static_cast<int>(Art::TreeMagnifier), 117, 16},
    {static_cast<int>(Art::TreeVideo), 118, 16},
    {static_cast<int>(Art::ListPointer), 119, 32},
    {static_cast<int>(Art::ProgramIcon), 120, 64},
    {kLogoArt, 121, 64},
    {kLogoBoxArt, 122, 64},
};

inline const ArtResource* FindArtResource(int art) {
  for (const ArtResource& r : kArtResources)
    if (r.art == art) return &r;
  return nullptr;
}

}  // namespace host::win32
