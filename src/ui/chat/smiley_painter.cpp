/*
 * Draws each chat smiley as a 20x20 picture built from a small description of its face. FaceOf
 * turns a smiley number into a Face: eyes, mouth, an extra sign, a skin colour and a tilt.
 * PaintSmiley fills a transparent image and draws the head, eyes and mouth under the face's tilt.
 * It then restores the painter and draws the extra sign upright. The Draw helpers share one
 * QPainter, and each sets its own pen and brush before drawing. All coordinates are pixels on the
 * 20x20 canvas, with the head centred at (10,10).
 */
#include "ui/chat/smiley_painter.h"

#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "media/chat/chat_format.h"

namespace kv {

namespace {

// Each value has its own case in DrawEyes, Mouth in DrawMouth and Extra in DrawExtra; a new value
// needs a case there to be drawn.
enum class Eyes { Dots, Closed, Wink, Wide, Angry, Sad, Spiral, Sleepy };
enum class Mouth { Smile, Grin, Frown, Open, Flat, Tongue, Wavy, Lick };
enum class Extra { None, Wave, Question, Tears, Glass, Check, Stars, Cross, Bandage, Zzz, Heart, Thumb, Hands,
                   Horns, Notes, Scratch, Cheeks, Exclaim, Sweat };

// Aggregate with defaults, so a brace list of two or three items keeps the yellow skin and no
// tilt; to set the tilt, the skin must be given too, as for number 8.
struct Face {
  Eyes eyes;
  Mouth mouth;
  Extra extra = Extra::None;
  QColor skin = QColor(255, 214, 64);
  // Passed to QPainter::rotate, where a positive angle turns clockwise on screen; only the head,
  // eyes and mouth turn.
  qreal tilt = 0;  // degrees
};

// One face per code of the smiley list, in its order.
Face FaceOf(int n) {
  // Numbers outside the listed cases fall to the default face; PaintSmiley only passes
  // 1..kSmileCount, so the default serves the last number.
  switch (n) {
    case 1: return {Eyes::Dots, Mouth::Smile, Extra::Wave};                            // *BYE*
    case 2: return {Eyes::Dots, Mouth::Flat, Extra::Question};                         // *DONT_KNOW*
    case 3: return {Eyes::Dots, Mouth::Tongue};                                        // :-P
    case 4: return {Eyes::Sad, Mouth::Frown, Extra::Tears};                            // :'(
    case 5: return {Eyes::Closed, Mouth::Smile, Extra::Glass};                         // *DRINK*
    case 6: return {Eyes::Wink, Mouth::Smile, Extra::Check};                           // *OK*
    case 7: return {Eyes::Closed, Mouth::Grin, Extra::Stars};                          // *BRAVO*
    // A tilt of -35 turns the face 35 degrees counter-clockwise; the tears are an extra and stay
    // upright.
    case 8: return {Eyes::Closed, Mouth::Grin, Extra::Tears, QColor(255, 214, 64), -35};  // *ROFL*
    case 9: return {Eyes::Dots, Mouth::Frown, Extra::Cross};                           // *NO*
    case 10: return {Eyes::Angry, Mouth::Open, Extra::None, QColor(240, 96, 64)};      // >:o
    case 11: return {Eyes::Dots, Mouth::Flat, Extra::Bandage, QColor(190, 220, 120)};  // *HOSPITAL*
    case 12: return {Eyes::Dots, Mouth::Grin, Extra::Check};                           // *YES*
    case 13: return {Eyes::Sleepy, Mouth::Flat, Extra::Zzz};                           // *LAZY*
    case 14: return {Eyes::Closed, Mouth::Smile, Extra::Heart};                        // *FRIEND*
    case 15: return {Eyes::Wide, Mouth::Wavy};                                         // *db*
    case 16: return {Eyes::Dots, Mouth::Smile};                                        // :-)
    case 17: return {Eyes::Dots, Mouth::Frown};                                        // :-(
    case 18: return {Eyes::Wide, Mouth::Open};                                         // =-O
    case 19: return {Eyes::Dots, Mouth::Grin};                                         // :-D
    case 20: return {Eyes::Wink, Mouth::Smile, Extra::Thumb};                          // *THUMBS UP*
    case 21: return {Eyes::Closed, Mouth::Flat, Extra::Hands};                         // *worthy*
    case 22: return {Eyes::Angry, Mouth::Smile, Extra::Horns, QColor(170, 110, 220)};  // ]:->
    case 23: return {Eyes::Spiral, Mouth::Wavy};                                       // %)
    case 24: return {Eyes::Closed, Mouth::Smile, Extra::Notes};                        // *DANCE*
    case 25: return {Eyes::Dots, Mouth::Wavy, Extra::Scratch};                         // *SCRATCH*
    case 26: return {Eyes::Sleepy, Mouth::Wavy, Extra::Cheeks};                        // *drink drunk*
    case 27: return {Eyes::Wide, Mouth::Open, Extra::Exclaim};                         // *HELP*
    case 28: return {Eyes::Sad, Mouth::Flat, Extra::Sweat};                            // *SORRY*
    default: return {Eyes::Closed, Mouth::Lick};                                       // *eat licklips*
  }
}

// Dark brown shared by the eyes, mouth and extra outlines.
const QColor kInk(70, 45, 0);

// The eye centres l and r sit 3.2 px either side of the middle line x=10 (6.8 and 13.2), so every
// eye style is symmetric.
void DrawEyes(QPainter& g, Eyes eyes) {
  g.setPen(QPen(kInk, 1.2, Qt::SolidLine, Qt::RoundCap));
  g.setBrush(kInk);
  const QPointF l(6.8, 8), r(13.2, 8);
  switch (eyes) {
    case Eyes::Dots:
      g.drawEllipse(l, 1.1, 1.5);
      g.drawEllipse(r, 1.1, 1.5);
      break;
    case Eyes::Closed:
      g.setBrush(Qt::NoBrush);
      // drawArc takes angles in 1/16 degree: start 0 and span 180*16 give the upper half of each
      // small ellipse, an arch. Sleepy below starts at 180*16 for the lower half.
      g.drawArc(QRectF(5.3, 7, 3, 2.6), 0, 180 * 16);
      g.drawArc(QRectF(11.7, 7, 3, 2.6), 0, 180 * 16);
      break;
    case Eyes::Wink:
      g.drawEllipse(l, 1.1, 1.5);
      // The right eye becomes a short flat line while the left keeps its dot.
      g.drawLine(QPointF(11.8, 8.2), QPointF(14.6, 8.2));
      break;
    case Eyes::Wide:
      // White eyeballs first, then the brush goes back to ink for the small pupils on top.
      g.setBrush(Qt::white);
      g.drawEllipse(l, 2, 2.2);
      g.drawEllipse(r, 2, 2.2);
      g.setBrush(kInk);
      g.drawEllipse(l, 0.7, 0.7);
      g.drawEllipse(r, 0.7, 0.7);
      break;
    case Eyes::Angry:
      g.drawEllipse(QPointF(6.8, 8.6), 1, 1.1);
      g.drawEllipse(QPointF(13.2, 8.6), 1, 1.1);
      // Brows slope down from the outer corners toward the nose.
      g.drawLine(QPointF(5, 5.6), QPointF(8.6, 7.2));
      g.drawLine(QPointF(15, 5.6), QPointF(11.4, 7.2));
      break;
    case Eyes::Sad:
      g.drawEllipse(QPointF(6.8, 8.6), 1, 1.2);
      g.drawEllipse(QPointF(13.2, 8.6), 1, 1.2);
      // Brows rise toward the middle: the inner end (y 5.6) is higher than the outer (y 6.8).
      g.drawLine(QPointF(5, 6.8), QPointF(8.4, 5.6));
      g.drawLine(QPointF(15, 6.8), QPointF(11.6, 5.6));
      break;
    case Eyes::Spiral:
      g.setBrush(Qt::NoBrush);
      g.drawEllipse(l, 1.8, 1.8);
      g.drawEllipse(r, 1.8, 1.8);
      g.drawPoint(l);
      g.drawPoint(r);
      break;
    case Eyes::Sleepy:
      g.setBrush(Qt::NoBrush);
      g.drawArc(QRectF(5.3, 6.4, 3, 2.6), 180 * 16, 180 * 16);
      g.drawArc(QRectF(11.7, 6.4, 3, 2.6), 180 * 16, 180 * 16);
      break;
  }
}

void DrawMouth(QPainter& g, Mouth mouth) {
  // The pen and brush are set again here because DrawEyes may leave an ink brush that would fill
  // an arc.
  g.setPen(QPen(kInk, 1.2, Qt::SolidLine, Qt::RoundCap));
  g.setBrush(Qt::NoBrush);
  switch (mouth) {
    case Mouth::Smile:
      // Start 200 degrees with span 140 draws the lower part of the ellipse, from 200 to 340
      // degrees: a smile under the eyes.
      g.drawArc(QRectF(5.5, 8, 9, 6.5), 200 * 16, 140 * 16);
      break;
    case Mouth::Grin: {
      QPainterPath p;
      p.moveTo(5.4, 11.4);
      p.lineTo(14.6, 11.4);
      // QPainterPath::arcTo takes plain degrees, not 1/16: from 0 sweeping -180 goes clockwise
      // from the right end through the bottom. The start point (14.6, 11.4) is the rect's right
      // middle, 7.4 + 8/2 = 11.4, so the line and arc join into a D shape.
      p.arcTo(QRectF(5.4, 7.4, 9.2, 8), 0, -180);
      g.setBrush(QColor(150, 30, 30));
      g.drawPath(p);
      // A white strip with no outline across the top of the mouth for the teeth.
      g.setPen(Qt::NoPen);
      g.setBrush(Qt::white);
      g.drawRect(QRectF(6.4, 11.9, 7.2, 1.2));
      break;
    }
    case Mouth::Frown:
      // The upper arc (20 to 160 degrees) of a low ellipse turns the curve downward.
      g.drawArc(QRectF(6, 12.4, 8, 5), 20 * 16, 140 * 16);
      break;
    case Mouth::Open:
      g.setBrush(QColor(150, 30, 30));
      g.drawEllipse(QPointF(10, 13.6), 2, 2.3);
      break;
    case Mouth::Flat:
      g.drawLine(QPointF(7, 13.6), QPointF(13, 13.6));
      break;
    case Mouth::Tongue:
      g.drawLine(QPointF(6.4, 12.6), QPointF(13.6, 12.6));
      g.setPen(QPen(QColor(150, 30, 30), 0.8));
      g.setBrush(QColor(235, 90, 110));
      // The lower half chord of the ellipse hangs below the flat mouth line as the tongue.
      g.drawChord(QRectF(8.6, 10.6, 4.4, 5.6), 180 * 16, 180 * 16);
      break;
    case Mouth::Wavy: {
      QPainterPath p(QPointF(6, 13.6));
      // Two cubic humps, each going up then down, from x 6 to 10 and 10 to 14.
      p.cubicTo(7.5, 11.8, 8.5, 15.4, 10, 13.6);
      p.cubicTo(11.5, 11.8, 12.5, 15.4, 14, 13.6);
      g.drawPath(p);
      break;
    }
    case Mouth::Lick:
      // The same arc as Smile, with a small tongue at its right corner.
      g.drawArc(QRectF(5.5, 8, 9, 6.5), 200 * 16, 140 * 16);
      g.setPen(QPen(QColor(150, 30, 30), 0.8));
      g.setBrush(QColor(235, 90, 110));
      g.drawEllipse(QPointF(12.6, 13.6), 1.6, 1.3);
      break;
  }
}

// Called after the painter is restored, so each sign is drawn upright at fixed spots near the
// edges. f is a bold copy of the painter's font, used only by the text signs.
void DrawExtra(QPainter& g, Extra extra) {
  const QPen ink(kInk, 1, Qt::SolidLine, Qt::RoundCap);
  QFont f = g.font();
  f.setBold(true);
  switch (extra) {
    case Extra::None:
      break;
    case Extra::Wave:  // a raised hand
      g.setPen(ink);
      g.setBrush(QColor(255, 214, 64));
      g.drawEllipse(QPointF(17, 5), 2.4, 2.8);
      g.drawLine(QPointF(15.2, 2.2), QPointF(15.8, 3.4));
      g.drawLine(QPointF(17, 1.6), QPointF(17, 3));
      break;
    case Extra::Question:
    case Extra::Exclaim:
    case Extra::Zzz:
      // Zzz uses 6 px letters, the question and exclamation marks 9 px.
      f.setPixelSize(extra == Extra::Zzz ? 6 : 9);
      g.setFont(f);
      g.setPen(extra == Extra::Exclaim ? QColor(210, 20, 20) : QColor(30, 60, 200));
      // The box runs from y -1 and past x 20, so part of it lies outside the image and is clipped.
      g.drawText(QRectF(13, -1, 8, 9), Qt::AlignCenter,
                 extra == Extra::Question ? QStringLiteral("?")
                 : extra == Extra::Exclaim ? QStringLiteral("!")
                                           : QStringLiteral("z"));
      break;
    case Extra::Tears:
      g.setPen(Qt::NoPen);
      g.setBrush(QColor(60, 150, 255));
      g.drawEllipse(QPointF(5.2, 11.2), 1, 1.6);
      g.drawEllipse(QPointF(14.8, 11.2), 1, 1.6);
      break;
    case Extra::Glass:
      g.setPen(QPen(QColor(90, 60, 20), 0.8));
      g.setBrush(QColor(240, 180, 40));
      g.drawRect(QRectF(15, 12, 4, 6.5));
      g.setBrush(Qt::white);
      g.drawRect(QRectF(15, 11, 4, 1.6));
      break;
    case Extra::Check:
    case Extra::Cross:
      g.setPen(Qt::NoPen);
      g.setBrush(extra == Extra::Check ? QColor(40, 170, 60) : QColor(210, 40, 40));
      g.drawEllipse(QPointF(16, 16), 3.8, 3.8);
      g.setPen(QPen(Qt::white, 1.3, Qt::SolidLine, Qt::RoundCap));
      if (extra == Extra::Check) {
        g.drawLine(QPointF(14.2, 16), QPointF(15.6, 17.6));
        g.drawLine(QPointF(15.6, 17.6), QPointF(18, 14.4));
      } else {
        g.drawLine(QPointF(14.4, 14.4), QPointF(17.6, 17.6));
        g.drawLine(QPointF(17.6, 14.4), QPointF(14.4, 17.6));
      }
      break;
    case Extra::Stars:
      g.setPen(Qt::NoPen);
      g.setBrush(QColor(255, 150, 0));
      // Two stars, at the top left and the top right.
      for (const QPointF c : {QPointF(2.2, 2.4), QPointF(17.8, 2.4)}) {
        QPainterPath star;
        for (int i = 0; i < 10; ++i) {
          // Ten points alternate between outer radius 2.3 and inner radius 0.9, 36 degrees (pi/5)
          // apart, starting at -90 degrees. For example, i=0 gives (c.x, c.y - 2.3), the top tip.
          const qreal r = (i % 2) ? 0.9 : 2.3;
          const qreal a = i * 3.14159265 / 5 - 3.14159265 / 2;
          const QPointF p(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
          // The first point starts the path and the rest extend it.
          i ? star.lineTo(p) : star.moveTo(p);
        }
        star.closeSubpath();
        g.drawPath(star);
      }
      break;
    case Extra::Bandage:
      g.setPen(QPen(QColor(160, 160, 160), 0.6));
      g.setBrush(Qt::white);
      // A white strip across the forehead with a red cross of two small rects at its middle (x 9.3
      // to 10.7).
      g.drawRect(QRectF(3, 2.4, 14, 3));
      g.setPen(Qt::NoPen);
      g.setBrush(QColor(220, 30, 30));
      g.drawRect(QRectF(9.3, 2.6, 1.4, 2.6));
      g.drawRect(QRectF(8.7, 3.2, 2.6, 1.4));
      break;
    case Extra::Heart: {
      QPainterPath h;
      // Two cubic curves from the bottom tip (16.5, 19) meet at (16.5, 14.2) to form the two
      // lobes.
      h.moveTo(16.5, 19);
      h.cubicTo(12, 15.8, 13.4, 12.2, 16.5, 14.2);
      h.cubicTo(19.6, 12.2, 21, 15.8, 16.5, 19);
      g.setPen(Qt::NoPen);
      g.setBrush(QColor(230, 30, 70));
      g.drawPath(h);
      break;
    }
    case Extra::Thumb:
      g.setPen(ink);
      g.setBrush(QColor(255, 214, 64));
      g.drawRoundedRect(QRectF(14.4, 14, 4.8, 5), 1, 1);
      g.drawRoundedRect(QRectF(15.2, 10.2, 2, 4.4), 1, 1);
      break;
    case Extra::Hands:
      g.setPen(ink);
      g.setBrush(QColor(255, 214, 64));
      g.drawEllipse(QPointF(3, 3), 2, 2.2);
      g.drawEllipse(QPointF(17, 3), 2, 2.2);
      break;
    case Extra::Horns: {
      g.setPen(QPen(QColor(90, 20, 90), 0.8));
      g.setBrush(QColor(200, 30, 30));
      // Two triangles with their points up near the top corners.
      QPolygonF left({QPointF(3.6, 5.2), QPointF(2.4, 0.6), QPointF(6.6, 3.2)});
      QPolygonF right({QPointF(16.4, 5.2), QPointF(17.6, 0.6), QPointF(13.4, 3.2)});
      g.drawPolygon(left);
      g.drawPolygon(right);
      break;
    }
    case Extra::Notes:
      f.setPixelSize(8);
      g.setFont(f);
      g.setPen(QColor(40, 40, 200));
      // One character from the bold 8 px font, drawn in the same corner box as the other text
      // signs.
      g.drawText(QRectF(13, -1, 8, 9), Qt::AlignCenter, QString(QChar(0x266A)));
      break;
    case Extra::Scratch:
      g.setPen(ink);
      g.setBrush(QColor(255, 214, 64));
      g.drawEllipse(QPointF(16.4, 3.2), 2.2, 2);
      g.drawLine(QPointF(17.6, 5), QPointF(19, 9));
      break;
    case Extra::Cheeks:
      g.setPen(Qt::NoPen);
      // Alpha 170 lets the yellow skin show through the red.
      g.setBrush(QColor(240, 70, 70, 170));
      g.drawEllipse(QPointF(5, 11.2), 1.8, 1.2);
      g.drawEllipse(QPointF(15, 11.2), 1.8, 1.2);
      break;
    case Extra::Sweat:
      g.setPen(Qt::NoPen);
      g.setBrush(QColor(60, 150, 255));
      g.drawEllipse(QPointF(16, 4.6), 1.3, 2);
      break;
  }
}

}  // namespace

// Returns a null QImage for any n outside 1..kSmileCount, before FaceOf is reached.
QImage PaintSmiley(int n) {
  if (n < 1 || n > kSmileCount) return {};
  const Face face = FaceOf(n);
  // A premultiplied ARGB image filled transparent, so everything outside the round head stays
  // see-through.
  QImage img(20, 20, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter g(&img);
  g.setRenderHint(QPainter::Antialiasing);
  g.save();
  // Turns about the centre: move the origin to (10,10), rotate, move it back.
  if (face.tilt != 0) {
    g.translate(10, 10);
    g.rotate(face.tilt);
    g.translate(-10, -10);
  }
  g.setPen(QPen(QColor(150, 100, 0), 0.9));
  g.setBrush(face.skin);
  // Radius 8.6 around (10,10) leaves about 1.4 px to the edge for the 0.9 px outline.
  g.drawEllipse(QPointF(10, 10), 8.6, 8.6);
  DrawEyes(g, face.eyes);
  DrawMouth(g, face.mouth);
  // Drops the rotation, pen and brush, so the extra sign is not tilted with the face.
  g.restore();
  DrawExtra(g, face.extra);
  return img;
}

}  // namespace kv
