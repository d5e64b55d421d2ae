// SPDX-License-Identifier: MIT
// The archive reader: members' headers and blocks through one block pipeline. The reader
// stops at the last block of the last member it is to read, so the archive is left just
// after that member (or wherever a failure stopped it).
#include "archive/archive_reader.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "archive/data_names.h"
#include "archive/member_scan.h"
#include "archive/quiet_sink.h"
#include "codec/block_codec.h"
#include "format/archive_constants.h"
#include "format/data_files.h"
#include "format/messages.h"
#include "format/names.h"
#include "format/number_fields.h"
#include "format/terminal_text.h"
#include "pipeline/block_pipeline.h"
#include "platform/files.h"
#include "platform/interrupts.h"
#include "platform/notice.h"
#include "platform/paths.h"

namespace vek {
namespace {

// One item of a walk over an archive, in archive order.
struct ArchiveItem {
  enum class Kind {
    kHeader,     // a member begins: its marker and name were read
    kBadHeader,  // a member's marker or name is unusable
    kData,       // a block of the member's contents
    kEndMarker,  // the member's end marker (or the archive's end after a full block)
    kDamaged,    // a block that cannot be read as one
    kNoMore,     // recovering: no member that reads was found after the damage
  };
  Kind kind = Kind::kDamaged;
  std::int32_t compressedLength = 0;
  std::int32_t rawLength = 0;
  bool inflated = false;     // the data inflated to exactly rawLength bytes
  bool takesCrc = false;     // kData: the CRC-32 of the inflated bytes is wanted
  std::uint32_t crc = 0;     // kData: of the inflated bytes, when wanted and inflated
  bool endsRun = false;      // nothing is read after this item
  bool archiveEnds = false;  // kBadHeader: the archive ends where a member should begin
  bool nameEnded = false;    // kBadHeader: the name field was read to its zero byte
  // Recovering. kHeader: the member's marker is neither marker (its messages are in `why`);
  // kBadHeader: the member's blocks are read on, to be passed over; kNoMore: the member walked
  // last was the archive's last (marked so, or its marker damaged and the archive ending with
  // it), so no member is missing after it.
  bool markerDamaged = false;
  bool blocksFollow = false;
  bool lastKnown = false;
  std::int64_t start = -1;       // kHeader: where the member's marker begins
  std::int64_t position = -1;    // the archive's position after the item
  std::vector<std::string> why;  // kBadHeader: the messages, in order
  std::string name;              // kHeader, kBadHeader: the name as far as it was read
  std::string dataName;          // kHeader, recovering: DataNameForDamagedName of the name
  int member = 0;                // the member this item belongs to, counted from 1
  // kBadHeader, kDamaged, and kData that does not inflate: what was wrong, and the archive
  // offset of the field where it was found.
  std::string damage;
  std::int64_t damageAt = -1;
  std::vector<unsigned char> packed;
  std::vector<unsigned char> raw;
};

// Why a read of `what` came up short: the archive's end, or the system's reason.
std::string ShortReadReason(FileHandle archive, const std::string& what) {
  return do_feof(archive) != 0 ? "the archive ends before " + what + " is complete"
                               : LastFailureReason();
}

// Records what was wrong with `item`, found at archive offset `at`.
void Damage(ArchiveItem& item, std::int64_t at, std::string what) {
  item.damage = std::move(what);
  item.damageAt = at;
}

// Reads the next block's fields, then its data or (when `readsData` is false) skips over it.
// Every length is checked before anything is read into a buffer, and every field and the data
// must be there whole. `at` is where the block begins.
void ReadBlock(FileHandle archive, bool readsData, std::int64_t at, ArchiveItem& item) {
  item.kind = ArchiveItem::Kind::kDamaged;
  if (!ReadFullLong(archive, item.compressedLength))
    return Damage(item, at, ShortReadReason(archive, "a block's compressed length"));
  if (item.compressedLength == EndMarker) {
    item.kind = ArchiveItem::Kind::kEndMarker;
    return;
  }
  if (item.compressedLength < 1 || item.compressedLength > CompressCapacity) {
    return Damage(item, at,
                  "compressed length " + std::to_string(item.compressedLength) +
                      " is outside 1 to " + std::to_string(CompressCapacity));
  }
  if (!ReadFullLong(archive, item.rawLength))
    return Damage(item, at + 4, ShortReadReason(archive, "a block's raw length"));
  if (item.rawLength < 0 || item.rawLength > BlockSize) {
    return Damage(item, at + 4,
                  "raw length " + std::to_string(item.rawLength) + " is outside 0 to " +
                      std::to_string(BlockSize));
  }
  if (readsData) {
    item.packed.resize(CompressCapacity);
    if (do_fread(item.packed.data(), 1, item.compressedLength, archive) != item.compressedLength)
      return Damage(item, at + 8, ShortReadReason(archive, "a block's data"));
  } else if (!do_fskip(archive, item.compressedLength)) {
    return Damage(item, at + 8, ShortReadReason(archive, "a block's data"));
  }
  item.kind = ArchiveItem::Kind::kData;
  item.damageAt = at + 8;  // where the data is, should it not inflate
}

// Reads a member's marker and name. `isLast` is set as soon as the marker is recognised as
// the last member's. Shows nothing: a failure is kept in item.why for the writer to show.
void ReadHeader(FileHandle archive, ArchiveItem& item, bool& isLast) {
  item.kind = ArchiveItem::Kind::kBadHeader;
  item.why.clear();
  item.archiveEnds = false;
  item.nameEnded = false;
  item.start = do_ftell(archive);
  item.name.clear();
  switch (ReadMarker(archive)) {
    case MarkerKind::kIncomplete:
      item.why = {kArchiveReadError};
      if (do_feof(archive) != 0 && do_ftell(archive) == item.start) {
        item.archiveEnds = true;
        Damage(item, item.start, "the archive ends where the next member should begin");
      } else {
        Damage(item, item.start, ShortReadReason(archive, "a member's marker"));
      }
      return;
    case MarkerKind::kUnrecognised:
      item.why = {kArchiveCorrupted};
      Damage(item, item.start, "the marker is neither member marker");
      return;
    case MarkerKind::kLastMember:
      isLast = true;
      break;
    case MarkerKind::kMoreMembers:
      break;
  }
  NameFieldStatus field = NameFieldStatus::kNone;
  std::string name = ReadFileName(archive, field);
  item.nameEnded = field == NameFieldStatus::kNone || field == NameFieldStatus::kNotInCodePage;
  if (field == NameFieldStatus::kOverrun) item.why.emplace_back(kFilenameOverrun);
  if (!IsPlainFileName(name)) {
    item.why.emplace_back(kArchiveReadError);
    const std::int64_t nameAt = item.start + 4;
    if (field == NameFieldStatus::kOverrun) {
      Damage(item, nameAt,
             "the name does not end within " + std::to_string(FileNameLimit) + " bytes");
    } else if (field == NameFieldStatus::kNotInCodePage) {
      Damage(item, nameAt, NotInCodePageReason());
    } else if (name.empty()) {
      Damage(item, nameAt,
             do_feof(archive) != 0 ? "the archive ends before the name is complete"
                                   : "the name is empty");
    } else {
      item.name = name;
      Damage(item, nameAt, "the name is not a plain file name");
    }
    return;
  }
  item.kind = ArchiveItem::Kind::kHeader;
  item.name = name;
}

void InflateBlock(BlockInflater& codec, ArchiveItem& item) {
  item.raw.resize(CompressCapacity);
  std::int32_t produced = 0;
  std::int32_t consumed = 0;
  int status = codec.Inflate(item.packed.data(), item.compressedLength, item.raw.data(),
                             InflateCapacity, produced, consumed);
  // A stream that ends before the declared length leaves bytes that belong to nothing: the
  // length field is damaged, and what follows may be the next member's header.
  item.inflated = status == 0 && produced == item.rawLength && consumed == item.compressedLength;
  item.crc = item.inflated && item.takesCrc ? BlockCrc32(item.raw.data(), item.rawLength) : 0;
  if (status != 0) {
    item.damage = "the data does not inflate";
  } else if (consumed != item.compressedLength) {
    item.damage = "the data's stream ends after " + std::to_string(consumed) + " of its " +
                  std::to_string(item.compressedLength) + " bytes";
  } else if (!item.inflated) {
    item.damage = "the data inflates to " + std::to_string(produced) + " bytes, not " +
                  std::to_string(item.rawLength);
  }
}

// Recovering, at a member's place whose four marker bytes are neither marker: reads the name
// field after them and looks at the first block's fields. True when the name field ends at its
// zero byte (and, with `plainName`, holds a plain file name), no marker begins after the
// place's first byte and before the blocks (a member there was shifted, not damaged), and the
// block's fields are in range or are the end marker; `name` is then the name and the archive
// is left just after the name field. Needs an archive that can seek.
bool MemberBehindMarkerAt(FileHandle archive, std::int64_t at, bool plainName, std::string& name) {
  if (!do_fseek(archive, at + 4)) return false;
  NameFieldStatus field = NameFieldStatus::kNone;
  name = ReadFileName(archive, field);
  const bool ended = field == NameFieldStatus::kNone || field == NameFieldStatus::kNotInCodePage;
  if (!ended || (plainName && (field != NameFieldStatus::kNone || !IsPlainFileName(name))))
    return false;
  const std::int64_t blocksAt = do_ftell(archive);
  std::vector<unsigned char> header(static_cast<std::size_t>(blocksAt - at));
  const auto size = static_cast<std::int32_t>(header.size());
  if (!do_fseek(archive, at) || do_fread(header.data(), 1, size, archive) != size ||
      FindMemberMarker(header.data() + 1, header.size() - 1) < header.size() - 1) {
    return false;
  }
  ArchiveItem fields;
  ReadBlock(archive, false, blocksAt, fields);
  return fields.kind != ArchiveItem::Kind::kDamaged && do_fseek(archive, blocksAt);
}

// True when the archive has no byte at its position. Moves the position on by what it reads.
bool AtArchiveEnd(FileHandle archive) {
  unsigned char byte = 0;
  return do_fread(&byte, 1, 1, archive) == 0 && do_feof(archive) != 0;
}

// How the members from a place line up with the rest of the archive: whether they do, and
// the archive offset where their structure ends.
struct Chain {
  bool linesUp = false;
  std::int64_t end = -1;
};

// Recovering: whether the members from a member that reads at `at` line up with the rest of
// the archive. Walks their structure (markers, name fields and block fields; the data skipped,
// not inflated) as the reader would, taking a member whose marker alone is damaged as one. The
// chain lines up when it ends at the end marker of the member marked last at the archive's
// end, when it reaches later damage after at least one member beyond its first (a first
// member and then damage, or the archive's end, is what a whole member inside data looks
// like), or when it runs on for kFarEnough bytes (members inside another member's data end
// within that member's block). A member marked last that ends before the archive does (an
// archive inside a member's data, or bytes after the archive) does not line up.
Chain ChainFrom(FileHandle archive, std::int64_t at) {
  constexpr std::int64_t kFarEnough = std::int64_t{4} << 20;
  ArchiveItem scratch;
  std::int64_t position = at;
  int members = 0;
  bool markerKnown = true;  // the member before this place carries a marker of either kind
  while (position - at < kFarEnough) {
    if (!do_fseek(archive, position)) return {false, position};
    bool isLast = false;
    ReadHeader(archive, scratch, isLast);
    if (scratch.kind != ArchiveItem::Kind::kHeader) {
      // The archive's end after a member whose marker was damaged ends the chain well.
      if (scratch.archiveEnds) return {!markerKnown || members >= 2, position};
      // Past the first member, a damaged marker or name is damage the chain reads through
      // while the fields after it still make a member.
      const bool markerBad = !scratch.why.empty() && scratch.why[0] == kArchiveCorrupted;
      std::string name;
      const bool goesOn =
          members > 0 &&
          (markerBad ? MemberBehindMarkerAt(archive, position, false, name) : scratch.nameEnded);
      if (!goesOn) return {members >= 2, position};
      markerKnown = !markerBad;
    } else {
      markerKnown = true;
    }
    ++members;
    do {
      ReadBlock(archive, false, do_ftell(archive), scratch);
    } while (scratch.kind == ArchiveItem::Kind::kData && scratch.rawLength == BlockSize);
    position = do_ftell(archive);
    if (scratch.kind == ArchiveItem::Kind::kDamaged) return {members >= 2, position};
    if (isLast) return {AtArchiveEnd(archive), position};
  }
  return {true, position};
}

// Recovering: true when a member that reads begins at `at`: a marker of either kind, a plain
// file name, and a first block that reads and inflates to its raw length (or the end marker).
// Whether the folder takes the name is the walk's to judge, as for any member. Leaves the
// archive's position anywhere.
bool MemberReadsAt(FileHandle archive, std::int64_t at, BlockInflater& codec,
                   ArchiveItem& scratch) {
  if (!do_fseek(archive, at)) return false;
  bool isLast = false;
  ReadHeader(archive, scratch, isLast);
  if (scratch.kind != ArchiveItem::Kind::kHeader) return false;
  // A name field that holds a member's marker is a false header that runs into the member
  // there (a marker inside data, a name read on over the next member's header).
  const std::int64_t blocksAt = do_ftell(archive);
  std::vector<unsigned char> header(static_cast<std::size_t>(blocksAt - at));
  const auto size = static_cast<std::int32_t>(header.size());
  if (!do_fseek(archive, at) || do_fread(header.data(), 1, size, archive) != size ||
      FindMemberMarker(header.data() + 1, header.size() - 1) < header.size() - 1) {
    return false;
  }
  ReadBlock(archive, true, blocksAt, scratch);
  if (scratch.kind == ArchiveItem::Kind::kEndMarker) return true;
  if (scratch.kind != ArchiveItem::Kind::kData) return false;
  InflateBlock(codec, scratch);
  return scratch.inflated;
}

// Recovering: the offset of the first place at or after `from` where a member that reads
// begins (MemberReadsAt) whose chain lines up with the rest of the archive (ChainFrom), or
// when there is none, the place of the member that reads whose chain reaches furthest (the
// first of them); -1 when no member that reads begins there before the archive's end or the
// archive cannot seek. The archive is read in
// large pieces and searched for the two markers; only where one is found is a member tried.
std::int64_t FindMemberFrom(FileHandle archive, std::int64_t from, BlockInflater& codec) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  constexpr std::size_t kKeep = MoreMembersMarker.size() - 1;  // a marker cut by the piece's end
  std::vector<unsigned char> piece(kPiece);
  ArchiveItem scratch;
  std::int64_t pieceAt = from;
  std::int64_t fallback = -1;  // the member that reads whose chain, not lining up, reaches furthest
  std::int64_t fallbackEnd = -1;
  while (true) {
    if (StopSignal() != 0 || !do_fseek(archive, pieceAt)) return -1;
    const std::int32_t got = do_fread(piece.data(), 1, static_cast<std::int32_t>(kPiece), archive);
    if (got <= 0) return fallback;
    const std::size_t size = static_cast<std::size_t>(got);
    std::size_t at = 0;
    while ((at += FindMemberMarker(piece.data() + at, size - at)) < size) {
      const std::int64_t candidate = pieceAt + static_cast<std::int64_t>(at);
      if (MemberReadsAt(archive, candidate, codec, scratch)) {
        const Chain chain = ChainFrom(archive, candidate);
        if (chain.linesUp) return candidate;
        if (chain.end > fallbackEnd) {
          fallback = candidate;
          fallbackEnd = chain.end;
        }
      }
      ++at;
    }
    if (size < kPiece) return fallback;  // the archive's end
    pieceAt += static_cast<std::int64_t>(size - kKeep);
  }
}

// Recovering: true when the block whose fields begin at `at` holds data that inflates to
// exactly its raw length. Leaves the archive's position anywhere.
bool BlockIsSound(FileHandle archive, std::int64_t at, BlockInflater& codec) {
  if (!do_fseek(archive, at)) return false;
  ArchiveItem block;
  ReadBlock(archive, true, at, block);
  if (block.kind == ArchiveItem::Kind::kEndMarker) return true;
  if (block.kind != ArchiveItem::Kind::kData) return false;
  InflateBlock(codec, block);
  return block.inflated;
}

// The members of one walk, for the block pipeline. The calling thread reads every member's
// header and blocks, running on from one member into the next; the writer hands each member
// to the sink strictly in order, so the sink creates, writes and keeps its files there and
// every notice comes in archive order. The walk ends at the last block of the member marked
// last or at the first failure; a member that began and did not end is dropped.
class ReaderSide {
 public:
  using Item = ArchiveItem;
  using Codec = BlockInflater;

  ReaderSide(FileHandle archive, MemberSink& sink, RestoreVerdict& verdict,
             const ReadOptions& options, Progress* status)
      : archive_(archive),
        sink_(sink),
        verdict_(verdict),
        readsData_(options.readsData),
        takesCrcs_(options.takesCrcs && options.readsData),
        recovers_(options.recovers && options.readsData),
        namesDataFiles_(options.namesDataFiles),
        status_(status),
        beginAt_(recovers_ ? options.beginAt : -1) {}

  // What the writer found; read it once the run has ended.
  ReadFindings& findings() { return findings_; }

  void Read(ArchiveItem& item) {
    item.damage.clear();
    item.damageAt = -1;
    item.markerDamaged = false;
    item.blocksFollow = false;
    item.lastKnown = false;
    if (beginAt_ >= 0) {
      // A walk that begins elsewhere than at the archive's position and cannot get there
      // ends as a scan that finds nothing.
      if (!do_fseek(archive_, beginAt_)) scanFrom_ = beginAt_;
      position_ = beginAt_;
      beginAt_ = -1;
    }
    while (true) {
      if (scanFrom_ >= 0) {
        // After damage: on from the next member that reads, or nothing more to read.
        const std::int64_t found = FindMemberFrom(archive_, scanFrom_, Inflater());
        scanFrom_ = -1;
        if (found < 0 || !do_fseek(archive_, found)) {
          item.kind = ArchiveItem::Kind::kNoMore;
          item.member = memberNumber_;
          item.lastKnown = lastMember_ && !inMember_;
          item.endsRun = true;
          item.position = position_;
          return;
        }
        inMember_ = false;
      }
      if (inMember_) {
        ReadMemberBlock(item);
        break;
      }
      if (ReadMemberHeader(item)) break;
    }
    item.position = do_ftell(archive_);
    position_ = item.position;
  }
  bool NeedsWork(const ArchiveItem& item) const {
    return readsData_ && item.kind == ArchiveItem::Kind::kData;
  }
  bool IsLastRead(const ArchiveItem& item) const { return item.endsRun; }
  static void Work(Codec& codec, ArchiveItem& item) { InflateBlock(codec, item); }

  ItemStep Finish(const ArchiveItem& item) {
    ItemStep step = recovers_ ? Recover(item) : TakeItem(item);
    if (step == ItemStep::kFailed && began_) {
      began_ = false;
      sink_.DropMember();
    }
    if (status_ != nullptr) {
      // The member's part counts its bytes in the archive; the whole run is the archive.
      status_->SetRunDone(item.position);
      status_->Advance(item.position - start_);
    }
    return step;
  }

 private:
  BlockInflater& Inflater() {
    if (!inflater_) inflater_ = std::make_unique<BlockInflater>();
    return *inflater_;
  }

  // Recovering with data names: the data file name that the name of the member `item` begins
  // may have lost (DataNameForDamagedName), with the archive just after the name.
  void NameDataFile(ArchiveItem& item) {
    item.dataName = recovers_ && namesDataFiles_ && item.kind == ArchiveItem::Kind::kHeader
                        ? DataNameForDamagedName(archive_, item.name)
                        : std::string();
  }

  // Reads the next member's header into `item`. Recovering, a header that cannot be read is
  // passed over: a member whose marker alone is damaged is read as one, a member whose name
  // cannot be used is lost but its blocks are read on to be passed over, and otherwise the
  // next member is scanned for. False when what is there is no header at all, because the
  // block before it was damaged in its length and may reach into it: the scan is then to
  // start from that block.
  bool ReadMemberHeader(ArchiveItem& item) {
    item.member = ++memberNumber_;
    const bool afterDamagedMarker = markerUnknown_;
    const std::int64_t blockBefore = blockAt_;
    lastMember_ = false;
    markerUnknown_ = false;
    blockAt_ = -1;
    ReadHeader(archive_, item, lastMember_);
    headerAt_ = item.start;
    headerDamaged_ = item.kind != ArchiveItem::Kind::kHeader;
    inMember_ = !headerDamaged_;
    item.endsRun = headerDamaged_;
    if (!recovers_ || inMember_) {
      NameDataFile(item);
      return true;
    }
    if (item.archiveEnds) {
      item.lastKnown = afterDamagedMarker;
      return true;
    }
    const std::int64_t afterHeader = do_ftell(archive_);
    if (blockBefore >= 0 && !BlockIsSound(archive_, blockBefore, Inflater())) {
      --memberNumber_;
      scanFrom_ = blockBefore;
      return false;
    }
    item.endsRun = false;
    if (!do_fseek(archive_, afterHeader)) {
      scanFrom_ = item.start + 1;
      return true;
    }
    const bool markerBad = item.why.size() == 1 && item.why[0] == kArchiveCorrupted;
    std::string name;
    if (markerBad && MemberBehindMarkerAt(archive_, item.start, true, name)) {
      item.kind = ArchiveItem::Kind::kHeader;
      item.name = name;
      item.markerDamaged = true;
      inMember_ = true;
      markerUnknown_ = true;
      NameDataFile(item);
      return true;
    }
    // A name that cannot be used, in a header whose fields after it still make a member: the
    // member is lost, and its blocks lead on to the next.
    if (markerBad ? MemberBehindMarkerAt(archive_, item.start, false, name) : item.nameEnded) {
      if (markerBad) item.name = name;
      item.blocksFollow = true;
      inMember_ = true;
      return true;
    }
    scanFrom_ = item.start + 1;
    return true;
  }

  // Reads the next block of the member being read into `item`. Recovering, after a block
  // whose fields cannot be read the next member is scanned for from the damaged block's first
  // byte: the block before when its data does not inflate whole (its length may be wrong, so
  // that these fields are not a block's), the member's marker when its header was damaged and
  // no block of it came before, and otherwise these fields.
  void ReadMemberBlock(ArchiveItem& item) {
    item.member = memberNumber_;
    item.takesCrc = takesCrcs_;
    ReadBlock(archive_, readsData_, position_, item);
    const bool ends = item.kind != ArchiveItem::Kind::kData || item.rawLength < BlockSize;
    if (ends) inMember_ = false;
    item.endsRun = item.kind == ArchiveItem::Kind::kDamaged || (ends && lastMember_);
    if (!recovers_) return;
    const std::int64_t blockBefore = blockAt_;
    blockAt_ = item.kind == ArchiveItem::Kind::kData ? position_ : -1;
    if (item.kind == ArchiveItem::Kind::kDamaged) {
      item.endsRun = false;
      if (blockBefore >= 0) {
        scanFrom_ = BlockIsSound(archive_, blockBefore, Inflater()) ? position_ : blockBefore;
      } else {
        scanFrom_ = headerDamaged_ ? headerAt_ + 1 : position_;
      }
    }
  }

  // A recovering walk's item: what TakeItem does, but a member that fails is lost and the walk
  // goes on; the blocks of a lost member that the reader still reads are passed over.
  ItemStep Recover(const ArchiveItem& item) {
    using Kind = ArchiveItem::Kind;
    // The archive ends with a member whose marker was damaged: it was the last.
    if (item.kind == Kind::kBadHeader && item.archiveEnds && item.lastKnown) return ItemStep::kDone;
    if (item.kind == Kind::kNoMore) {
      if (!item.lastKnown) findings_.cut = ArchiveCut{item.member, true};
      return ItemStep::kDone;
    }
    if (item.kind == Kind::kHeader || item.kind == Kind::kBadHeader) passingOver_ = false;
    if (passingOver_) {
      const bool ends = item.kind != Kind::kData || item.rawLength < BlockSize;
      if (ends) passingOver_ = false;
      return item.endsRun ? ItemStep::kDone : ItemStep::kContinue;
    }
    const std::size_t noticesBefore = findings_.notices.size();
    const ItemStep step = TakeItem(item);
    if (step != ItemStep::kFailed) return step;
    if (sink_.StoppedOnItsOwn() || StopSignal() != 0) return ItemStep::kFailed;
    if (item.kind == Kind::kBadHeader && item.archiveEnds) {
      if (!item.lastKnown) findings_.cut = ArchiveCut{item.member, false};
      return ItemStep::kFailed;
    }
    // What the member was lost to: the reader's damage, the verdict's reason or the sink's.
    const bool header = item.kind == Kind::kHeader || item.kind == Kind::kBadHeader;
    MemberDamage lost{item.member, header ? item.name : memberName_,
                      item.damageAt >= 0 ? item.damageAt : item.start, item.damage,
                      header ? item.start : start_};
    if (lost.what.empty() && findings_.notices.size() > noticesBefore &&
        !findings_.notices.back().details.empty()) {
      lost.what = findings_.notices.back().details.back();
    }
    if (lost.what.empty()) lost.what = sink_.FailureReason();
    if (lost.what.empty()) lost.what = "it could not be restored";
    findings_.lost.push_back(std::move(lost));
    if (began_) {
      began_ = false;
      sink_.DropMember();
    }
    // A member whose blocks the reader still reads (it did not stop at the damage) is passed
    // over to its end.
    const bool readerGoesOn =
        item.kind == Kind::kHeader || (item.kind == Kind::kBadHeader && item.blocksFollow) ||
        (item.kind == Kind::kData && item.rawLength == BlockSize && !item.endsRun);
    passingOver_ = readerGoesOn;
    return item.endsRun ? ItemStep::kDone : ItemStep::kContinue;
  }

  ItemStep TakeItem(const ArchiveItem& item) {
    switch (item.kind) {
      case ArchiveItem::Kind::kBadHeader:
        HeaderDamaged(item);
        return ItemStep::kFailed;
      case ArchiveItem::Kind::kHeader:
        // A member behind a damaged marker: the damage is shown, and the member is read.
        if (item.markerDamaged) HeaderDamaged(item);
        memberName_ = item.name;
        restoredAs_ = RestoredName(item);
        if (std::string detail; !verdict_.AdmitsNext(restoredAs_, detail)) {
          findings_.notices.push_back({kOutputOpenError, {detail}});
          return ItemStep::kFailed;
        }
        if (!sink_.BeginMember(restoredAs_)) return ItemStep::kFailed;
        began_ = true;
        start_ = item.start;
        memberBytes_ = 0;
        if (status_ != nullptr) status_->BeginMember(restoredAs_, item.position - start_);
        return ItemStep::kContinue;
      case ArchiveItem::Kind::kEndMarker:
        return EndMember(item);
      case ArchiveItem::Kind::kDamaged:
        return Damaged(item);
      case ArchiveItem::Kind::kNoMore:
        return ItemStep::kFailed;
      case ArchiveItem::Kind::kData:
        break;
    }
    if (readsData_ && !item.inflated) return Damaged(item);
    if (!sink_.TakeBlock(readsData_ ? item.raw.data() : nullptr, item.rawLength, item.crc)) {
      return ItemStep::kFailed;
    }
    memberBytes_ += item.rawLength;
    return item.rawLength < BlockSize ? EndMember(item) : ItemStep::kContinue;
  }
  // The name the member of header `item` is restored under: its data name, when the walk
  // gives it one that no earlier member took, or its stored name, with a warning when that is
  // none of the data files' names and the walk tells of such names.
  std::string RestoredName(const ArchiveItem& item) {
    if (!namesDataFiles_ || IsDataFileName(item.name)) return item.name;
    if (!item.dataName.empty() && !verdict_.IsEarlierMembersName(item.dataName))
      return item.dataName;
    findings_.notices.push_back(
        {NotADataFileNameWarning(StreamPath(archive_), item.member, item.name), {}});
    return item.name;
  }
  // "<archive>: member <n> (<name>), byte <offset>: <what was wrong>"; the name is left out
  // when none was read, and shown as a terminal may take it.
  std::string DamageDetail(const ArchiveItem& item, const std::string& name) const {
    std::string where = "member " + std::to_string(item.member);
    if (!name.empty()) where += " (" + EscapeForTerminal(name) + ")";
    return StreamPath(archive_) + ": " + where + ", byte " + std::to_string(item.damageAt) + ": " +
           item.damage;
  }
  // The member's header is damaged: its messages, where the damage is after the last of them.
  void HeaderDamaged(const ArchiveItem& item) {
    for (std::size_t i = 0; i < item.why.size(); ++i) {
      findings_.notices.push_back(
          {item.why[i], {i + 1 == item.why.size() ? DamageDetail(item, item.name) : ""}});
    }
    NoteDamage(item, item.name, item.start);
  }
  // A block of the member being taken is damaged: "Error reading archive file".
  ItemStep Damaged(const ArchiveItem& item) {
    findings_.notices.push_back({kArchiveReadError, {DamageDetail(item, memberName_)}});
    NoteDamage(item, memberName_, start_);
    return ItemStep::kFailed;
  }
  void NoteDamage(const ArchiveItem& item, const std::string& name, std::int64_t memberAt) {
    if (!findings_.damage)
      findings_.damage = MemberDamage{item.member, name, item.damageAt, item.damage, memberAt};
  }
  ItemStep EndMember(const ArchiveItem& item) {
    if (!sink_.EndMember(item.position - start_)) return ItemStep::kFailed;
    began_ = false;
    if (restoredAs_ != memberName_)
      findings_.renamed.push_back({item.member, memberName_, restoredAs_});
    ++findings_.membersRead;
    findings_.bytesRead += memberBytes_;
    return item.endsRun ? ItemStep::kDone : ItemStep::kContinue;
  }

  FileHandle archive_;
  MemberSink& sink_;
  RestoreVerdict& verdict_;  // asked by the writer, in archive order
  bool readsData_;
  bool takesCrcs_;
  bool recovers_;
  bool namesDataFiles_;
  Progress* status_;
  // The reader's.
  std::int64_t beginAt_;        // where the walk begins, when not at the archive's position
  std::int64_t scanFrom_ = -1;  // where to scan for the next member before the next item, or -1
  std::unique_ptr<BlockInflater> inflater_;  // for the members the scan tries
  int memberNumber_ = 0;
  std::int64_t position_ = 0;  // where the next item begins
  bool inMember_ = false;
  bool lastMember_ = false;     // the member being read is marked last
  bool markerUnknown_ = false;  // its marker is damaged: whether it is the last is not known
  bool headerDamaged_ = false;  // its marker or name is damaged
  std::int64_t headerAt_ = -1;  // where its marker begins
  std::int64_t blockAt_ = -1;   // where its block before the next item begins, or -1
  // The writer's.
  bool began_ = false;  // a member was begun in the sink and has not ended
  std::int64_t start_ = 0;
  std::string memberName_;        // the name of the member being taken, as stored
  std::string restoredAs_;        // the name it is restored under
  std::int64_t memberBytes_ = 0;  // its file's bytes taken so far
  bool passingOver_ = false;      // recovering: the blocks of a lost member go by
  ReadFindings findings_;
};

}  // namespace

ReadFindings ReadMembers(FileHandle archive, MemberSink& sink, const ReadOptions& options,
                         WorkerPool* pool, Progress* status) {
  RestoreVerdict verdict(options.folder, options.checks, archive);
  ReaderSide side(archive, sink, verdict, options, status);
  const bool whole = BlockPipeline(side, pool).Run();
  ReadFindings findings = std::move(side.findings());
  // A recovering walk that went on after damage or a loss is not whole, wherever it ended.
  findings.whole = whole && !findings.damage && findings.lost.empty() && !findings.cut;
  return findings;
}

void ShowReaderNotices(const ReadFindings& findings) {
  for (const Notice& notice : findings.notices)
    ShowNotice(notice.text, notice.details);
}

namespace {

// The whole members that a recovering walk would restore from `archive` from the damaged
// member whose marker is at `memberAt` on, judged as `options` judge them; nothing is written
// and nothing shown.
int WholeMembersAfter(FileHandle archive, std::int64_t memberAt, ReadOptions options,
                      WorkerPool* pool) {
  if (memberAt < 0) return 0;
  QuietSink sink;
  options.recovers = true;
  options.beginAt = memberAt;
  return ReadMembers(archive, sink, options, pool, nullptr).membersRead;
}

}  // namespace

ReadFindings ReadArchive(const std::string& folder, const std::string& archiveName,
                         MemberSink& sink, const ReadOptions& options, WorkerPool* pool,
                         Progress* status) {
  const std::string path = ArchivePathOf(folder, archiveName);
  StreamCloser archive(do_fopen_archive(path));
  if (archive.get() == 0) {
    // A stop request that ended the wait for a FIFO's writer is no failure to show.
    if (StopRequested()) return {};
    // The hint about a folder without its separator only where the name was joined to it.
    ShowNotice(kArchiveOpenError,
               {PathDetail(path, LastFailureReason()),
                IsAbsolutePath(archiveName) ? "" : MissingSeparatorHint(folder)});
    return {};
  }
  sink.ArchiveOpened(archive.get());
  if (status != nullptr) {
    // A FIFO or a pipe has no length to show (its size reads as 0).
    std::int64_t length = -1;
    status->SetRunTotal(QueryFileLength(path, length) && length > 0 ? length : -1);
  }
  ReadFindings findings = ReadMembers(archive.get(), sink, options, pool, status);
  findings.opened = true;
  ShowReaderNotices(findings);
  // A walk that a stop request ended has no member to blame.
  if (!findings.whole && !options.recovers && !sink.StoppedOnItsOwn() && StopSignal() == 0) {
    std::string hint;
    if (options.recoveryHint && findings.damage && options.readsData) {
      findings.wholeAfterDamage =
          WholeMembersAfter(archive.get(), findings.damage->memberAt, options, pool);
      if (findings.wholeAfterDamage > 0 && StopSignal() == 0)
        hint = options.recoveryHint(findings.wholeAfterDamage);
    }
    ShowNotice(kMemberFailed, {hint});
  }
  return findings;
}

std::vector<std::string> MemberNamesOf(const std::string& path) {
  std::vector<std::string> names;
  std::int64_t length = -1;
  if (!QueryFileLength(path, length) || length <= 0) return names;
  StreamCloser archive(do_fopen_archive(path));
  if (archive.get() == 0) return names;
  while (true) {
    bool isLast = false;
    ArchiveItem item;
    ReadHeader(archive.get(), item, isLast);
    if (item.kind != ArchiveItem::Kind::kHeader) return names;
    names.push_back(item.name);
    do {
      ReadBlock(archive.get(), false, do_ftell(archive.get()), item);
    } while (item.kind == ArchiveItem::Kind::kData && item.rawLength == BlockSize);
    if (item.kind == ArchiveItem::Kind::kDamaged || isLast) return names;
  }
}

}  // namespace vek
