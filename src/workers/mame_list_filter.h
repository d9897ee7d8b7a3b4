#pragma once
// MameListFilter: a read-only device over a MAME game list that passes on
// only what the import reads — the prolog, the root element, the "game" and
// "machine" elements with their "description", "year", "manufacturer",
// "genre" and "cloneof" children — and leaves out the rest (roms, chips,
// inputs, dip switches … and every other element of the root), which is
// most of a current list's bytes. The XML reader then parses a small
// fraction of the file, while the structure it sees is the file's own:
// comments, CDATA sections and quoted attribute values are honoured, end
// tags are checked against their start tags, and a file that ends early or
// holds something this filter does not expect is passed on as it stands
// from that point, so that the reader reports the fault itself. An end tag
// that does not close the open element is reported by the filter (fault()),
// since that element may be one the reader never sees; the reader then gets
// no more of the file. The newlines of what is left out are passed on, so
// the reader's line numbers are the file's.
//
// Owned by the import on its thread; reads the file through its descriptor
// in blocks, so memory stays the same whatever the list's size, and a
// block that has arrived (from a pipe, say) is passed on at once.
#include <QByteArray>
#include <QIODevice>
#include <QString>
#include <QVector>

class QFile;

namespace kv {

class MameListFilter final : public QIODevice {
 public:
  // file must be open for reading and outlive the filter.
  explicit MameListFilter(QFile* file);
  bool isSequential() const override { return true; }
  // Whether the filter passed the rest of the file on unfiltered.
  bool passingRaw() const { return m_raw; }
  // The fault the filter found itself, naming its line; empty if none.
  QString fault() const { return m_fault; }

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  // Reads the next block; false at the end of the file (or on an error).
  bool fill();
  // Filters what m_in holds from m_pos on, as far as whole constructs go.
  void scan();
  // Handles the construct at m_pos; false when it is not complete yet.
  bool construct();
  bool startTag(qsizetype end, bool emptyTag);
  bool endTag(qsizetype end);
  void pass(qsizetype from, qsizetype to);
  // Moves past the bytes up to to, passing them on when keep, else only
  // their newlines.
  void advance(qsizetype to, bool keep);
  // From here on the bytes go through unfiltered.
  void goRaw();

  int m_fd = -1;
  QByteArray m_in;
  qsizetype m_pos = 0;
  QByteArray m_out;
  qsizetype m_outPos = 0;
  bool m_eof = false;
  bool m_raw = false;
  bool m_rootSeen = false;
  struct OpenElement {
    QByteArray name;
    qint64 line = 0;
  };
  QVector<OpenElement> m_stack;  // the open elements
  qint64 m_line = 0;             // newlines before m_pos
  QString m_fault;
  int m_dropDepth = -1;         // depth of the element being left out, with its content
  int m_keepDepth = -1;         // depth of the child being passed on, with its content
};

}  // namespace kv
