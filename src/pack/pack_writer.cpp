// SPDX-License-Identifier: MIT
// The writing side of a pack run: each member's header, blocks and end marker, and the
// cut-back of a failed member, all on the writer thread.
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "format/messages.h"
#include "format/names.h"
#include "format/number_fields.h"
#include "pack/pack_sides.h"
#include "platform/notice.h"
#include "platform/trace.h"

namespace vek {
namespace {

// The notice for a C++ exception: its text, or a general one naming the member.
std::string MessageOf(const std::exception_ptr& thrown, const std::string& name) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown failure while packing " + name;
  }
}

}  // namespace

ItemStep PackWriter::Finish(PackItem& item) {
  // The block's buffers go back to the pool however the item ends.
  const GiveBackOnExit<BlockBuffers> giveBack(handoff_.buffers, item.block);
  try {
    return FinishItem(item);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (...) {
    return GiveUp(item, MessageOf(std::current_exception(), item.name), "");
  }
}

ItemStep PackWriter::FinishItem(PackItem& item) {
  if (item.kind == PackItem::Kind::kRunEnd) return ItemStep::kDone;
  if (item.member == skipping_) return ItemStep::kContinue;
  switch (item.kind) {
    case PackItem::Kind::kHeader:
      return BeginMember(item);
    case PackItem::Kind::kThrown:
      try {
        std::rethrow_exception(item.thrown);
      } catch (const std::bad_alloc&) {
        throw;
      } catch (...) {
      }
      return GiveUp(item, MessageOf(item.thrown, item.name), "");
    case PackItem::Kind::kReadError:
      return GiveUp(item, kInputReadError, item.reason);
    case PackItem::Kind::kUnsteady:
      return GiveUp(item, kInputReadError, kChangedWhilePacked);
    case PackItem::Kind::kChanged:
      // What was written of the member goes; its next reading follows.
      if (item.member == writing_ && !CutBack()) {
        return GiveUp(item, kArchiveWriteError, LastFailureReason());
      }
      writing_ = 0;
      return ItemStep::kContinue;
    case PackItem::Kind::kEndOfInput:
      if (!WriteLong(archive_, EndMarker))
        return GiveUp(item, kArchiveWriteError, LastFailureReason());
      Publish();
      return MemberDone();
    case PackItem::Kind::kData:
    case PackItem::Kind::kRunEnd:
      break;
  }
  return WriteBlock(item);
}

ItemStep PackWriter::BeginMember(const PackItem& item) {
  writing_ = item.member;
  start_ = do_ftell(archive_);
  if (start_ < 0) {
    // Without the member's start a failure could not be cut back: stop here.
    ShowNotice(kArchiveWriteError, {StreamFailureDetail(archive_)});
    return ItemStep::kFailed;
  }
  done_ = 0;
  permissions_ = item.permissions;
  markedLast_ = item.lastPath;
  blocks_.clear();
  writingName_ = item.name;
  writingPath_ = item.path;
  VEK_TRACE_MARK(item.name);
  if (status_ != nullptr) {
    status_->SetTotal(item.length);
    status_->BeginMember(item.name, 0);
  }
  // Every member but the last path's is written as one that others follow; the caller marks
  // the last member written when the last path's is not in the archive.
  if (!WriteMarker(archive_, markedLast_ ? LastMemberMarker : MoreMembersMarker) ||
      !WriteFileName(archive_, item.name)) {
    return GiveUp(item, kArchiveWriteError, LastFailureReason());
  }
  Publish();
  return ItemStep::kContinue;
}

ItemStep PackWriter::WriteBlock(const PackItem& item) {
  if (item.status != 0) {
    const std::string message = kCompressErrorPrefix + std::to_string(item.status);
    return GiveUp(item, message, message);
  }
  if (!WriteLong(archive_, item.compressedLength) || !WriteLong(archive_, item.rawLength) ||
      do_fwrite(item.block->packed.data(), 1, item.compressedLength, archive_) !=
          item.compressedLength) {
    return GiveUp(item, kArchiveWriteError, LastFailureReason());
  }
  Publish();
  done_ += item.rawLength;
  blocks_.push_back({item.rawLength, item.crc});
  runDone_ += item.rawLength;
  if (status_ != nullptr) {
    status_->SetRunDone(runDone_);
    status_->Advance(done_);
  }
  return item.rawLength < BlockSize ? MemberDone() : ItemStep::kContinue;
}

ItemStep PackWriter::MemberDone() {
  outcome_.packed.push_back({start_, permissions_, writingName_, std::move(blocks_), markedLast_});
  blocks_.clear();
  return ItemStep::kContinue;
}

// Shows `message` for the member of `item`, with the line "<path>: left out of the archive:
// <reason>" (no reason when it is ""), and gives the member up.
ItemStep PackWriter::GiveUp(const PackItem& item, const std::string& message,
                            const std::string& reason) {
  const std::string& path = item.path.empty() ? writingPath_ : item.path;
  ShowNotice(message, {PathDetail(path, reason.empty() ? std::string(kLeftOutOfTheArchive)
                                                       : kLeftOutOfTheArchive + (": " + reason))});
  outcome_.anyFailed = true;
  outcome_.failed.push_back({item.name, reason.empty() ? message : reason});
  skipping_ = item.member;
  handoff_.givenUp.store(item.member);
  // A member whose header was never written has nothing to cut. One that cannot be cut back
  // would leave an archive that does not restore past it: stop.
  if (item.member == writing_ && !CutBack()) return ItemStep::kFailed;
  return ItemStep::kContinue;
}

// Cuts the member being written back out of the archive, its bytes withdrawn from the trail
// first; false when the cut failed.
bool PackWriter::CutBack() {
  if (trail_ != nullptr) trail_->Withdraw(start_);
  return do_ftruncate(archive_, start_);
}

// Publishes every byte written so far in the trail, when there is one.
void PackWriter::Publish() {
  if (trail_ == nullptr) return;
  const std::int64_t at = do_ftell(archive_);
  if (at >= 0) trail_->Publish(at);
}

}  // namespace vek
