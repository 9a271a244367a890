#include "desktop/artwork.h"

#include <QString>

// Q_INIT_RESOURCE declares the resource's initialiser where it is used: keep it outside the namespace.
static void InitArtworkResource() { Q_INIT_RESOURCE(artwork); }

namespace norvane {

void LoadArtwork() {
  static const bool loaded = (InitArtworkResource(), true);
  (void)loaded;
}

QIcon ArtworkIcon() {
  LoadArtwork();
  return QIcon(QStringLiteral(":/artwork/icon.svg"));
}

}  // namespace norvane
