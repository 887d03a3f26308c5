/*
 * Keeps square thumbnails in one store shared by the whole process, a list in order of use with a
 * map into it for lookup. Both must change together, and nothing locks them, so calls must not
 * overlap.
 */
#include "support/thumbnails.h"

#include <list>
#include <map>
#include <utility>

#include "support/images.h"

namespace morvanta {
namespace {

struct KeptThumbnails {
  std::list<std::pair<std::string, QImage>> order;  // most recent first
  std::map<std::string, std::list<std::pair<std::string, QImage>>::iterator> byKey;
};

KeptThumbnails& kept() {
  static KeptThumbnails thumbnails;
  return thumbnails;
}

QImage centredSquare(const QImage& image, int side) {
  if (image.isNull()) return {};
  const QImage covering = image.width() == side && image.height() == side
                              ? image
                              : image.scaled(side, side, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  // A 266 x 200 picture cut to 200 starts at x = 33, y = 0.
  return covering.copy((covering.width() - side) / 2, (covering.height() - side) / 2, side, side);
}

}  // namespace

std::optional<QImage> thumbnailOf(const std::string& sha256, int side, const BlobLoader& load) {
  KeptThumbnails& k = kept();
  const std::string key = sha256 + ":" + std::to_string(side);
  if (auto found = k.byKey.find(key); found != k.byKey.end()) {
    // Splicing moves the node without invalidating its iterator, so the map entry stays right.
    k.order.splice(k.order.begin(), k.order, found->second);
    return found->second->second;
  }
  const std::optional<Bytes> bytes = load ? load(sha256) : std::nullopt;
  if (!bytes) return std::nullopt;
  // Bytes that do not decode give a null square, kept like any other so that they are not loaded
  // again on each call.
  QImage square = centredSquare(decodeImage(*bytes, QSize(side, side), Qt::KeepAspectRatioByExpanding), side);
  k.order.emplace_front(key, square);
  k.byKey[key] = k.order.begin();
  while (k.order.size() > kThumbnailsKept) {
    // The map entry goes first, because its key is read from the node about to be removed.
    k.byKey.erase(k.order.back().first);
    k.order.pop_back();
  }
  return square;
}

std::size_t thumbnailsKept() { return kept().order.size(); }

}  // namespace morvanta
