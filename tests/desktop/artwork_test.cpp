/*
 * Opens each listed picture from Qt's resources and checks that it is valid SVG whose own default
 * size equals the one in the table, then that the application icon gives a pixmap at 16 by 16.
 * LoadArtwork comes before the first lookup under :/artwork/.
 */
#include "desktop/artwork.h"

#include <gtest/gtest.h>

#include <QSize>
#include <QSvgRenderer>
#include <string>
#include <vector>

namespace norvane {
namespace {

TEST(Artwork, EveryPictureLoadsAtTheSizeTheWindowGivesIt) {
  const std::vector<std::pair<std::string, QSize>> pictures = {
      {"logo.svg", {128, 128}},           {"product_name.svg", {137, 20}},
      {"about.svg", {300, 200}},          {"icon.svg", {64, 64}},
      {"nav_status.svg", {48, 48}},       {"nav_status_hover.svg", {48, 48}},
      {"nav_activity.svg", {48, 48}},     {"nav_activity_hover.svg", {48, 48}},
      {"nav_settings.svg", {48, 48}},     {"nav_settings_hover.svg", {48, 48}},
      {"nav_spamassassin.svg", {48, 48}}, {"nav_spamassassin_hover.svg", {48, 48}},
      {"nav_history.svg", {48, 48}},      {"nav_history_hover.svg", {48, 48}},
      {"nav_store_users.svg", {48, 48}},  {"nav_store_users_hover.svg", {48, 48}},
  };
  LoadArtwork();
  for (const auto& [name, size] : pictures) {
    QSvgRenderer picture(QString::fromStdString(":/artwork/" + name));
    EXPECT_TRUE(picture.isValid()) << name;
    // This is the size the SVG itself declares: a nav_status.svg redrawn at 64 by 64 fails here
    // although it still loads.
    EXPECT_EQ(picture.defaultSize(), size) << name;
  }
  EXPECT_FALSE(ArtworkIcon().pixmap(16, 16).isNull());
}

}  // namespace
}  // namespace norvane
