#pragma once
// Pages of the video site in the shape the site sends them, made for the
// tests and the benchmark: a results page whose results sit in embedded
// JSON among much other script text, a playlist page, and thumbnails.
#include <QByteArray>
#include <QColor>
#include <QString>

namespace kv::test {

// The id of result i of a page made with prefix.
QString videoHitId(const QString& prefix, int i);
// A results page with count results "<prefix> video <i>" (title of result 0
// may be given), padded with other script blocks to about padTo bytes;
// pictures at imageBase + "/vi/<id>/hq.jpg?sqp=...".
QByteArray makeResultsPage(int count, const QString& prefix, const QString& imageBase, int padTo = 1500000,
                           const QString& firstTitle = {});
// A playlist page with count entries.
QByteArray makePlaylistPage(int count, const QString& prefix);
// A JPEG of the size in one colour.
QByteArray makeThumbJpeg(int width, int height, const QColor& colour);

}  // namespace kv::test
