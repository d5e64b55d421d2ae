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
  bool inflated = false;         // the data inflated to exactly rawLength bytes
  bool endsRun = false;          // nothing is read after this item
  bool archiveEnds = false;      // kBadHeader: the archive ends where a member should begin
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

// Recovering: true when a member that reads begins at `at`: a marker of either kind, a name
// the verdict admits, and a first block that reads and inflates to its raw length (or the end
// marker). Leaves the archive's position anywhere.
bool MemberReadsAt(FileHandle archive, std::int64_t at, const RestoreVerdict& verdict,
                   BlockInflater& codec, ArchiveItem& scratch) {
  if (!do_fseek(archive, at)) return false;
  bool isLast = false;
  ReadHeader(archive, scratch, isLast);
  if (scratch.kind != ArchiveItem::Kind::kHeader) return false;
  if (std::string detail; !verdict.Admits(scratch.name, detail)) return false;
  ReadBlock(archive, true, do_ftell(archive), scratch);
  if (scratch.kind == ArchiveItem::Kind::kEndMarker) return true;
  if (scratch.kind != ArchiveItem::Kind::kData) return false;
  InflateBlock(codec, scratch);
  return scratch.inflated;
}

// Recovering: the offset of the first place at or after `from` where a member that reads
// begins (MemberReadsAt), or -1 when there is none before the archive's end or the archive
// cannot seek. The archive is read in large pieces and searched for the two markers; only
// where one is found is a member tried.
std::int64_t FindMemberFrom(FileHandle archive, std::int64_t from, const RestoreVerdict& verdict,
                            BlockInflater& codec) {
  constexpr std::size_t kPiece = std::size_t{1} << 20;
  constexpr std::size_t kKeep = MoreMembersMarker.size() - 1;  // a marker cut by the piece's end
  std::vector<unsigned char> piece(kPiece);
  ArchiveItem scratch;
  std::int64_t pieceAt = from;
  while (true) {
    if (StopSignal() != 0 || !do_fseek(archive, pieceAt)) return -1;
    const std::int32_t got = do_fread(piece.data(), 1, static_cast<std::int32_t>(kPiece), archive);
    if (got <= 0) return -1;
    const std::size_t size = static_cast<std::size_t>(got);
    std::size_t at = 0;
    while ((at += FindMemberMarker(piece.data() + at, size - at)) < size) {
      if (MemberReadsAt(archive, pieceAt + static_cast<std::int64_t>(at), verdict, codec, scratch))
        return pieceAt + static_cast<std::int64_t>(at);
      ++at;
    }
    if (size < kPiece) return -1;  // the archive's end
    pieceAt += static_cast<std::int64_t>(size - kKeep);
  }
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
        recovers_(options.recovers && options.readsData),
        namesDataFiles_(options.namesDataFiles),
        status_(status),
        scanFrom_(recovers_ ? options.scanFrom : -1) {}

  // What the writer found; read it once the run has ended.
  ReadFindings& findings() { return findings_; }

  void Read(ArchiveItem& item) {
    item.damage.clear();
    if (scanFrom_ >= 0) {
      // After damage: on from the next member that reads, or nothing more to read.
      if (!inflater_) inflater_ = std::make_unique<BlockInflater>();
      const std::int64_t found = FindMemberFrom(archive_, scanFrom_, verdict_, *inflater_);
      scanFrom_ = -1;
      if (found < 0 || !do_fseek(archive_, found)) {
        item.kind = ArchiveItem::Kind::kNoMore;
        item.endsRun = true;
        item.position = position_;
        return;
      }
    }
    if (!inMember_) {
      item.member = ++memberNumber_;
      lastMember_ = false;
      ReadHeader(archive_, item, lastMember_);
      inMember_ = item.kind == ArchiveItem::Kind::kHeader;
      item.dataName = inMember_ && recovers_ && namesDataFiles_
                          ? DataNameForDamagedName(archive_, item.name)
                          : std::string();
      item.endsRun = !inMember_;
      // A header that cannot be read is scanned past, but for the archive's clean end.
      if (recovers_ && !inMember_ && !item.archiveEnds) {
        item.endsRun = false;
        scanFrom_ = item.start + 1;
      }
    } else {
      item.member = memberNumber_;
      ReadBlock(archive_, readsData_, position_, item);
      bool ends = item.kind != ArchiveItem::Kind::kData || item.rawLength < BlockSize;
      if (ends) inMember_ = false;
      item.endsRun = item.kind == ArchiveItem::Kind::kDamaged || (ends && lastMember_);
      if (recovers_ && item.kind == ArchiveItem::Kind::kDamaged) {
        // The block's fields cannot be trusted: a member may begin anywhere from the block on.
        item.endsRun = false;
        scanFrom_ = position_;
      }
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
  // A recovering walk's item: what TakeItem does, but a member that fails is lost and the walk
  // goes on; the blocks of a lost member that the reader still reads are passed over.
  ItemStep Recover(const ArchiveItem& item) {
    using Kind = ArchiveItem::Kind;
    if (item.kind == Kind::kNoMore) return ItemStep::kDone;
    if (item.kind == Kind::kHeader) passingOver_ = false;
    if (passingOver_) {
      const bool ends = item.kind != Kind::kData || item.rawLength < BlockSize;
      if (ends) passingOver_ = false;
      return item.endsRun ? ItemStep::kDone : ItemStep::kContinue;
    }
    const std::size_t noticesBefore = findings_.notices.size();
    const ItemStep step = TakeItem(item);
    if (step != ItemStep::kFailed) return step;
    if (sink_.StoppedOnItsOwn() || StopSignal() != 0) return ItemStep::kFailed;
    if (item.kind == Kind::kBadHeader && item.archiveEnds) return ItemStep::kFailed;
    // What the member was lost to: the reader's damage, the verdict's reason or the sink's.
    LostMember lost{
        item.member, item.kind == Kind::kBadHeader ? item.name : memberName_,
        item.kind == Kind::kData || item.kind == Kind::kDamaged ? item.damageAt : item.start,
        item.damage};
    if (lost.what.empty() && findings_.notices.size() > noticesBefore &&
        !findings_.notices.back().details.empty()) {
      lost.what = findings_.notices.back().details.back();
    }
    if (lost.what.empty()) lost.what = "it could not be restored";
    findings_.lost.push_back(std::move(lost));
    if (began_) {
      began_ = false;
      sink_.DropMember();
    }
    // A member whose blocks the reader still reads (it did not stop at the damage) is passed
    // over to its end.
    const bool readerGoesOn =
        item.kind == Kind::kHeader ||
        (item.kind == Kind::kData && item.rawLength == BlockSize && !item.endsRun);
    passingOver_ = readerGoesOn;
    return item.endsRun ? ItemStep::kDone : ItemStep::kContinue;
  }

  ItemStep TakeItem(const ArchiveItem& item) {
    switch (item.kind) {
      case ArchiveItem::Kind::kBadHeader:
        // Where the damage is follows the last of its messages.
        for (std::size_t i = 0; i < item.why.size(); ++i) {
          findings_.notices.push_back(
              {item.why[i], {i + 1 == item.why.size() ? DamageDetail(item, item.name) : ""}});
        }
        NoteDamage(item, item.name);
        return ItemStep::kFailed;
      case ArchiveItem::Kind::kHeader:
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
    if (!sink_.TakeBlock(readsData_ ? item.raw.data() : nullptr, item.rawLength)) {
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
  // A block of the member being taken is damaged: "Error reading archive file".
  ItemStep Damaged(const ArchiveItem& item) {
    findings_.notices.push_back({kArchiveReadError, {DamageDetail(item, memberName_)}});
    NoteDamage(item, memberName_);
    return ItemStep::kFailed;
  }
  void NoteDamage(const ArchiveItem& item, const std::string& name) {
    if (!findings_.damage)
      findings_.damage = ArchiveDamage{item.member, name, item.damageAt, item.damage};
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
  bool recovers_;
  bool namesDataFiles_;
  Progress* status_;
  // The reader's.
  std::int64_t scanFrom_;  // where to scan for the next member before the next item, or -1
  std::unique_ptr<BlockInflater> inflater_;  // for the members the scan tries
  int memberNumber_ = 0;
  std::int64_t position_ = 0;  // where the next item begins
  bool inMember_ = false;
  bool lastMember_ = false;  // the member being read is marked last
  // The writer's.
  bool began_ = false;  // a member was begun in the sink and has not ended
  std::int64_t start_ = 0;
  std::string memberName_;        // the name of the member being taken, as stored
  std::string restoredAs_;        // the name it is restored under
  std::int64_t memberBytes_ = 0;  // its file's bytes taken so far
  bool passingOver_ = false;      // recovering: the blocks of a lost member go by
  ReadFindings findings_;
};

// `folder` and `archiveName` as words for the shell to give back to the program: each in
// single quotes where it holds anything but plain path characters (on Windows, whose
// programs take their command line as one text, as they stand); the folder left out when it
// is empty.
std::string CommandWords(const std::string& folder, const std::string& archiveName) {
  auto word = [](const std::string& text) {
#if defined(_WIN32)
    return text;
#else
    const bool plain = !text.empty() && text.find_first_not_of(
                                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                            "0123456789/._-+:,@%") == std::string::npos;
    if (plain) return text;
    std::string quoted = "'";
    for (char c : text)
      quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
  };
  return folder.empty() ? word(archiveName) : word(folder) + " " + word(archiveName);
}

}  // namespace

ReadFindings ReadMembers(FileHandle archive, MemberSink& sink, const ReadOptions& options,
                         WorkerPool* pool, Progress* status) {
  RestoreVerdict verdict(options.folder, options.checks, archive);
  ReaderSide side(archive, sink, verdict, options, status);
  const bool whole = BlockPipeline(side, pool).Run();
  ReadFindings findings = std::move(side.findings());
  findings.whole = whole;
  return findings;
}

void ShowReaderNotices(const ReadFindings& findings) {
  for (const Notice& notice : findings.notices)
    ShowNotice(notice.text, notice.details);
}

namespace {

// The whole members that a recovering walk would restore from `archive` after damage at
// `damageAt`, judged as `options` judge them; nothing is written and nothing shown.
int WholeMembersAfter(FileHandle archive, std::int64_t damageAt, ReadOptions options,
                      WorkerPool* pool) {
  if (damageAt < 0) return 0;
  QuietSink sink;
  options.recovers = true;
  options.scanFrom = damageAt;
  return ReadMembers(archive, sink, options, pool, nullptr).membersRead;
}

}  // namespace

ReadFindings ReadArchive(const std::string& folder, const std::string& archiveName,
                         MemberSink& sink, const ReadOptions& options, WorkerPool* pool,
                         Progress* status) {
  const std::string path = ArchivePathOf(folder, archiveName);
  StreamCloser archive(do_fopen_archive(path));
  if (archive.get() == 0) {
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
    if (options.hintsRecovery && findings.damage && options.readsData) {
      findings.wholeAfterDamage =
          WholeMembersAfter(archive.get(), findings.damage->offset, options, pool);
      const int k = findings.wholeAfterDamage;
      if (k > 0 && StopSignal() == 0) {
        hint = "hint: vekcompress AR " + CommandWords(folder, archiveName) + " restores the " +
               std::to_string(k) + (k == 1 ? " whole member" : " whole members") +
               " after the damage";
      }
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

std::string StoppedRestoreLine(const std::string& archivePath,
                               const std::vector<std::string>& restored) {
  auto list = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names)
      text += (text.empty() ? "" : ", ") + EscapeForTerminal(n);
    return text.empty() ? std::string("none") : text;
  };
  std::vector<std::string> rest = MemberNamesOf(archivePath);
  std::string untouched;
  if (rest.empty()) {
    untouched = "the rest of the archive";
  } else {
    for (const std::string& n : restored) {
      const auto at = std::find(rest.begin(), rest.end(), n);
      if (at != rest.end()) rest.erase(at);
    }
    untouched = list(rest);
  }
  return "stopped: restored " + list(restored) + "; not touched: " + untouched;
}

}  // namespace vek
