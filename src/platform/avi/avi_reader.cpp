/*
 * Fills an AviLayout from front to back: the first RIFF's header, movi list and idx1, then the
 * AVIX RIFFs after it, then each stream's chunk positions, and last whether the file can grow in
 * place. The order matters, since the indexes need the full list of streams and RIFFs. An unusable
 * header, or a failed read of it or of the chunks kept beside it, ends the work with an error.
 * Other damage sets a flag and reading goes on with what is there; Appendable() turns those flags
 * into a refusal to write in place.
 */
#include "platform/avi/avi_reader.h"

#include <algorithm>
#include <cerrno>

#include "platform/avi/byte_order.h"
#include "platform/avi/file_kind.h"
#include "platform/avi/legacy_index.h"
#include "platform/avi/movi_scanner.h"
#include "platform/avi/opendml_index.h"
#include "platform/avi/riff_ids.h"

namespace avi {
namespace {

// Header lists of real files are a few kilobytes (a palette, codec extradata); a size beyond
// this is a broken file, not a reason to allocate.
constexpr std::uint64_t kMaxHeaderBytes = 16 * 1024 * 1024;

struct ChunkHeader {
  FourCC id = 0;
  std::uint32_t size = 0;
  FourCC listType = 0;  // for RIFF and LIST
};

// A RIFF's end: its size, except that 0 (a writer that never came back to patch it) or a size
// past the file's end mean "up to the file's end".
std::uint64_t RiffEnd(std::uint64_t offset, std::uint32_t size, std::uint64_t fileSize) {
  // The end includes the pad byte: a RIFF at 0 with size 1001 ends at 1010, or at the file's end
  // if that comes first.
  if (size == 0) return fileSize;
  return std::min(offset + 8 + riff::Padded(size), fileSize);
}

class Reader {
 public:
  Reader(const LockedFile& file, AviLayout* layout) : file_(file), layout_(layout) {}

  Status Run() {
    layout_->fileSize = file_.Size();
    fileSize_ = layout_->fileSize;
    if (fileSize_ == 0) return Error(AVIERR_BADFORMAT, "empty file");
    ChunkHeader riff;
    if (!ReadHeader(0, 12, &riff) || riff.id != riff::kRIFF || riff.listType != riff::kAVI) return NotAvi();
    RiffPart first;
    first.offset = 0;
    first.end = RiffEnd(0, riff.size, fileSize_);
    // False when RiffEnd had to replace the declared size. Size 992 in a 1000-byte file gives 1000
    // on both sides; in a file cut to 900 bytes the end is 900 and the two differ.
    declaredEnds_ = first.end == 8 + riff::Padded(riff.size);
    Status hr = ReadFirstRiff(&first);
    if (hr != AVIERR_OK) return hr;
    layout_->riffs.push_back(first);
    ReadExtensionRiffs();
    BuildIndexes();
    layout_->appendable = Appendable();
    return AVIERR_OK;
  }

 private:
  // The file is no AVI file: what it looks like instead, when its first bytes tell.
  Status NotAvi() const {
    std::uint8_t head[256] = {};
    const std::size_t size = static_cast<std::size_t>(std::min<std::uint64_t>(fileSize_, sizeof head));
    std::string kind;
    if (file_.ReadAt(0, head, size)) kind = FileKindOf(head, size);
    return Error(AVIERR_NOTAVI, kind.empty() ? "not an AVI file" : "not an AVI file (it looks like " + kind + ")")
        .As(AVIERR_BADFORMAT);
  }
  static Status ReadFailed() {
    // An errno of 0 is taken to mean that the read came up short. Call this right after the failed
    // read, before anything else can change errno.
    if (errno == 0) return Error(AVIERR_FILEREAD, "the file is cut off");
    return Error::FromErrno(AVIERR_FILEREAD, errno, "cannot read the file");
  }

  // `bytes` is 8 to 12. With fewer than 12, listType is 0, so a short chunk at the very end
  // matches no list type. Checking `at` first keeps the subtraction from wrapping.
  bool ReadHeader(std::uint64_t at, std::size_t bytes, ChunkHeader* h) const {
    std::uint8_t b[12] = {};
    if (at > fileSize_ || fileSize_ - at < bytes || !file_.ReadAt(at, b, bytes)) return false;
    h->id = LoadU32(b);
    h->size = LoadU32(b + 4);
    h->listType = bytes >= 12 ? LoadU32(b + 8) : 0;
    return true;
  }

  // The top-level chunks of the first RIFF: hdrl, movi, idx1 and whatever else lies there.
  Status ReadFirstRiff(RiffPart* r) {
    std::uint64_t pos = 12;
    bool seenHdrl = false;
    while (pos < r->end && r->end - pos >= 8) {
      ChunkHeader h;
      if (!ReadHeader(pos, std::min<std::uint64_t>(12, r->end - pos), &h)) break;
      std::uint64_t dataEnd = pos + 8 + h.size;
      // The pad byte is not counted, so a last chunk that merely lacks its padding is not cut.
      bool cut = dataEnd > r->end;
      if (h.id == riff::kLIST && h.listType == riff::kHdrl && !seenHdrl) {
        if (cut) return Error(AVIERR_BADFORMAT, "the file is cut off within its AVI header");
        // A size below 4 has no room for the list type and would make the subtraction below wrap
        // to a huge allocation.
        if (h.size < 4 || h.size > kMaxHeaderBytes) return Error(AVIERR_BADFORMAT, "the AVI header is damaged");
        std::vector<std::uint8_t> hdrl(h.size - 4);
        if (!file_.ReadAt(pos + 12, hdrl.data(), hdrl.size())) return ReadFailed();
        Status hr = ReadHdrl(hdrl);
        if (hr != AVIERR_OK) return hr;
        layout_->hdrlOffset = pos;
        seenHdrl = true;
      } else if (h.id == riff::kLIST && h.listType == riff::kMovi && r->moviOffset == 0) {
        r->moviOffset = pos;
        // A movi size of 0 comes from writers that were stopped before they patched it.
        moviSizeKnown_ = !cut && h.size != 0;
        r->moviEnd = moviSizeKnown_ ? dataEnd : r->end;
        // Without a known size there is no telling where the next chunk starts, so an idx1 behind
        // the data is not looked for. Unless the OpenDML indexes serve, BuildIndexes then scans
        // the list.
        if (!moviSizeKnown_) break;
      } else if (h.id == riff::kIdx1 && r->moviOffset != 0 && idx1Offset_ == 0) {
        // Just the place is noted here; BuildIndexes reads the entries once the streams are known.
        idx1Offset_ = pos;
        idx1Size_ = h.size;
        idx1Cut_ = cut;
      } else if (r->moviOffset != 0) {
        // A writer that lengthens the movi list writes over what follows it. JUNK may be lost;
        // anything else, a second idx1 included, rules out appending.
        if (h.id != riff::kJUNK) foreignAfterMovi_ = true;
      } else if (!seenHdrl) {
        // Before the header: nothing a reader needs.
      } else if (h.id != riff::kJUNK) {
        // Between the header and the data (LIST INFO): kept when the header is rewritten.
        if (cut || layout_->keptChunks.size() + h.size > kMaxHeaderBytes) {
          keptComplete_ = false;
        } else {
          std::size_t at = layout_->keptChunks.size();
          // The pad byte comes from the zero fill, not from the file, which may end without it: a
          // 5-byte payload takes 14 bytes here, of which 13 are read.
          layout_->keptChunks.resize(at + 8 + riff::Padded(h.size));
          if (!file_.ReadAt(pos, layout_->keptChunks.data() + at, 8 + h.size)) return ReadFailed();
        }
      }
      if (cut) break;
      pos = dataEnd + (h.size & 1);
    }
    if (!seenHdrl) return Error(AVIERR_BADFORMAT, "the AVI file has no header (it is cut off or damaged)");
    return AVIERR_OK;
  }

  Status ReadHdrl(const std::vector<std::uint8_t>& hdrl) {
    std::size_t pos = 0;
    while (hdrl.size() - pos >= 8) {
      FourCC id = LoadU32(&hdrl[pos]);
      std::uint32_t size = LoadU32(&hdrl[pos + 4]);
      if (size > hdrl.size() - pos - 8) {
        // The streams found so far stay usable, but rewriting the header would lose the rest, so
        // the flag blocks appending.
        headerComplete_ = false;
        break;
      }
      const std::uint8_t* data = &hdrl[pos + 8];
      if (id == riff::kAvih) {
        layout_->main = DecodeMainHeader(data, size);
      } else if (id == riff::kLIST && size >= 4 && LoadU32(data) == riff::kStrl) {
        Status hr = ReadStrl(data + 4, size - 4);
        if (hr != AVIERR_OK) return hr;
      } else if (id == riff::kLIST && size >= 4 && LoadU32(data) == riff::kOdml) {
        // dmlh holds the total frame count, which the index gives us again.
      } else if (id != riff::kJUNK) {
        Keep(&layout_->keptHeaderChunks, &hdrl[pos], size);
      }
      // Clamped so that `pos` never passes the end, or the unsigned subtraction in the loop
      // condition would wrap. A 5-byte payload that ends the list without its pad byte advances by
      // 13, not 14.
      pos += 8 + std::min<std::size_t>(riff::Padded(size), hdrl.size() - pos - 8);
    }
    return AVIERR_OK;
  }

  Status ReadStrl(const std::uint8_t* p, std::size_t size) {
    if (layout_->streams.size() >= riff::kMaxStreams) return AVIERR_OK;  // no chunk id could name it
    StreamRecord s;
    std::vector<std::uint8_t> indx;
    bool haveHeader = false;
    std::size_t pos = 0;
    while (size - pos >= 8) {
      FourCC id = LoadU32(p + pos);
      std::uint32_t csize = LoadU32(p + pos + 4);
      if (csize > size - pos - 8) {
        headerComplete_ = false;
        break;
      }
      const std::uint8_t* data = p + pos + 8;
      if (id == riff::kStrh) {
        DecodeStreamHeader(data, csize, &s.info);
        haveHeader = true;
      } else if (id == riff::kStrf) {
        s.format.assign(data, data + csize);
        s.formatSet = true;
      } else if (id == riff::kStrn) {
        DecodeStreamName(data, csize, &s.info);
      } else if (id == riff::kIndx) {
        // Kept raw for now: OpenDML indexes are used for all streams or for none, which is not
        // known until the last stream is read.
        indx.assign(data, data + csize);
      } else if (id != riff::kJUNK) {
        Keep(&s.extraChunks, p + pos, csize);
      }
      pos += 8 + std::min<std::size_t>(riff::Padded(csize), size - pos - 8);
    }
    if (!haveHeader) return Error(AVIERR_BADFORMAT, "a stream of the AVI header is damaged");
    s.ResetIndex();
    layout_->streams.push_back(std::move(s));
    // Pushed together with the stream, even when empty, so that indx_[i] belongs to streams[i].
    indx_.push_back(std::move(indx));
    return AVIERR_OK;
  }

  // `chunk` points at the 8-byte chunk header, and the caller has checked that `size` payload
  // bytes follow. The pad byte is added, not copied, as the source may end before it.
  static void Keep(std::vector<std::uint8_t>* to, const std::uint8_t* chunk, std::uint32_t size) {
    to->insert(to->end(), chunk, chunk + 8 + size);
    if (size & 1) to->push_back(0);
  }

  // OpenDML files continue in RIFF AVIX lists, one after the other.
  void ReadExtensionRiffs() {
    std::uint64_t pos = layout_->riffs.back().end;
    while (pos < fileSize_ && fileSize_ - pos >= 12) {
      ChunkHeader h;
      if (!ReadHeader(pos, 12, &h) || h.id != riff::kRIFF || h.listType != riff::kAVIX) break;
      RiffPart r;
      r.offset = pos;
      r.end = RiffEnd(pos, h.size, fileSize_);
      if (r.end != pos + 8 + riff::Padded(h.size)) declaredEnds_ = false;
      std::uint64_t at = pos + 12;
      while (at < r.end && r.end - at >= 12) {
        ChunkHeader c;
        if (!ReadHeader(at, 12, &c)) break;
        std::uint64_t dataEnd = at + 8 + c.size;
        if (c.id == riff::kLIST && c.listType == riff::kMovi) {
          r.moviOffset = at;
          // As in the first RIFF, a size of 0 or one that is too large means up to the RIFF's end.
          r.moviEnd = c.size == 0 || dataEnd > r.end ? r.end : dataEnd;
          break;
        }
        if (dataEnd > r.end) break;
        at = dataEnd + (c.size & 1);
      }
      layout_->riffs.push_back(r);
      // RiffEnd lies at least 8 bytes past `pos` here, so the loop always advances.
      pos = r.end;
    }
    // Bytes that belong to no RIFF, even fewer than 12. The writer cuts the file where its own
    // data ends, so they would not survive an append.
    if (pos < fileSize_) trailingBytes_ = true;
  }

  void BuildIndexes() {
    auto& streams = layout_->streams;
    // One stream without an indx payload sends all of them to idx1 or the scan; the sources are
    // not mixed between streams.
    bool openDml = !streams.empty() && std::all_of(indx_.begin(), indx_.end(), [](auto& i) { return !i.empty(); });
    for (std::size_t i = 0; openDml && i < streams.size(); ++i)
      openDml = ReadOpenDmlIndex(file_, fileSize_, indx_[i], &streams[i]);
    const RiffPart& first = layout_->riffs[0];
    if (openDml) {
      layout_->indexSource = IndexSource::kOpenDml;
      // Standard indexes list frames only.
      if (NeedPaletteChangeScan())
        for (const RiffPart& r : layout_->riffs)
          if (r.moviOffset != 0) ScanPaletteChanges(file_, r.moviOffset + 12, r.moviEnd, &streams);
    } else {
      // An OpenDML read that failed at a later stream has already filled the earlier ones, so
      // everything it may have set is cleared.
      for (auto& s : streams) {
        s.ResetIndex();
        s.superIndex.clear();
        s.chunkId = 0;
      }
      // The base handed over is the position of the list's "movi" type, the same one the writer
      // builds idx1 from. With "LIST" at 2048 it is 2056, and the first chunk, at 2060, has offset
      // 4.
      bool legacy = idx1Offset_ != 0 && !idx1Cut_ && first.moviOffset != 0 &&
                    ReadLegacyIndex(file_, idx1Offset_ + 8, idx1Size_, first.moviOffset + 8, &streams);
      if (legacy) {
        layout_->indexSource = IndexSource::kLegacy;
        // Some writers list the frames in idx1 but not the palette changes between them.
        if (first.moviOffset != 0 && NeedPaletteChangeScan()) {
          // The scan is given every stream, including those whose changes idx1 did list; they
          // start empty so that no change is entered twice.
          for (auto& s : streams) s.paletteChanges.Clear();
          ScanPaletteChanges(file_, first.moviOffset + 12, first.moviEnd, &streams);
        }
      } else {
        // A ReadLegacyIndex that gave up may have left entries behind.
        for (auto& s : streams) {
          s.ResetIndex();
          s.paletteChanges.Clear();
        }
        if (first.moviOffset != 0) ScanMovi(file_, first.moviOffset + 12, first.moviEnd, &streams);
        layout_->indexSource = IndexSource::kScan;
      }
      // idx1 covers the first RIFF only.
      for (std::size_t r = 1; r < layout_->riffs.size(); ++r)
        if (layout_->riffs[r].moviOffset != 0)
          ScanMovi(file_, layout_->riffs[r].moviOffset + 12, layout_->riffs[r].moviEnd, &streams);
    }
    for (std::size_t i = 0; i < streams.size(); ++i) {
      // Needs the finished index, so it comes after every source and scan.
      streams[i].paletteChanges.AssignSamples(streams[i].index);
      if (streams[i].IsVideo()) streams[i].index.MarkFirstKeyIfNone();
      // A stream whose chunks gave it no id, such as an empty one, gets one from its number and
      // type; the writer puts it on each data chunk it adds.
      if (streams[i].chunkId == 0)
        streams[i].chunkId = riff::DataChunkId(static_cast<int>(i), streams[i].info.fccType);
    }
  }

  // A palettised video stream that says it changes its palette, but whose index named no change.
  bool NeedPaletteChangeScan() const {
    // Offset 14 of a BITMAPINFOHEADER is the bit count, and 1 to 8 bits means a colour table. One
    // such stream is enough to ask for the scan.
    for (const StreamRecord& s : layout_->streams)
      if (s.IsVideo() && (s.info.dwFlags & riff::AVISF_VIDEO_PALCHANGES) && s.paletteChanges.empty() &&
          s.format.size() >= 16 && LoadU16(&s.format[14]) >= 1 && LoadU16(&s.format[14]) <= 8)
        return true;
    return false;
  }

  bool Appendable() const {
    const auto& riffs = layout_->riffs;
    if (!headerComplete_ || !keptComplete_ || !declaredEnds_ || trailingBytes_) return false;
    // With no movi list after the header, there is no region in which a new header could be
    // written.
    if (riffs[0].moviOffset <= layout_->hdrlOffset) return false;
    for (const auto& s : layout_->streams)
      if (s.superIndex.size() >= riff::kSuperIndexEntries) return false;
    if (riffs.size() == 1) return moviSizeKnown_ && !foreignAfterMovi_;
    // idx1 covers the first RIFF alone, so a file of several RIFFs can grow only when its OpenDML
    // indexes were sound.
    if (layout_->indexSource != IndexSource::kOpenDml) return false;
    return std::all_of(layout_->streams.begin(), layout_->streams.end(),
                       [](const StreamRecord& s) { return s.index.Count() == 0 || !s.superIndex.empty(); });
  }

  const LockedFile& file_;
  AviLayout* layout_;
  std::uint64_t fileSize_ = 0;
  std::vector<std::vector<std::uint8_t>> indx_;  // per stream, the indx payload (empty: none)
  // 0 means none was found, as offset 0 is always the RIFF itself.
  std::uint64_t idx1Offset_ = 0;
  std::uint32_t idx1Size_ = 0;
  bool idx1Cut_ = false;
  bool moviSizeKnown_ = false;
  bool headerComplete_ = true;
  bool keptComplete_ = true;
  bool declaredEnds_ = true;
  bool foreignAfterMovi_ = false;
  bool trailingBytes_ = false;
};

}  // namespace

// The layout is reset first and filled as reading goes, so after a failure it may be partly
// filled.
Status ReadAvi(const LockedFile& file, AviLayout* layout) {
  *layout = AviLayout();
  return Reader(file, layout).Run();
}

}  // namespace avi
