// The TEV conformance run: the combiner test (test 1) checks stage 0's colour combiner
// against its software model, the konst test (test 2) checks the konst selectors and the
// one-half input. All register words reach the GPU as FIFO register loads.
#include <gccore.h>
#include <wiiuse/wpad.h>

#include <cstdlib>

#include "common/benchrig.h"
#include "gxtest/BPMemory.h"
#include "gxtest/XFMemory.h"
#include "gxtest/cgx.h"
#include "gxtest/cgx_defaults.h"
#include "gxtest/tev.h"
#include "gxtest/util.h"

namespace {

void LoadTevRegister(const TevReg& reg)
{
  CGX_LoadBpReg(reg.ra.hex);
  CGX_LoadBpReg(reg.bg.hex);
}

void LoadXfRegister(u16 address, u32 value)
{
  CGX_BeginLoadXfRegs(address, 1);
  wgPipe->U32 = value;
}

PEControl MakePEControl(PixelFormat pixel_format)
{
  PEControl ctrl;
  ctrl.hex = BPMEM_ZCOMPARE << 24;
  ctrl.pixel_format = pixel_format;
  ctrl.zformat = DepthFormat::ZLINEAR;
  ctrl.early_ztest = false;
  return ctrl;
}

// TEV colour register `index` with red = `red` and every other component 0.
TevReg RedOnlyRegister(int index, int red)
{
  TevReg reg = CGXDefault<TevReg>(index, false);
  reg.ra.red = red;
  return reg;
}

}  // namespace

void TevCombinerTest()
{
  privStartTest(__FILE__, __LINE__);

  // Stage 0 takes the rasterized colour 0 and no texture; the colour comes from the vertex.
  CGX_LoadBpReg(CGXDefault<TwoTevStageOrders>(0).hex);
  LoadXfRegister(0x1009, 1);
  LitChannel chan;
  chan.hex = 0;
  chan.matsource = 1;
  LoadXfRegister(0x100E, chan.hex);
  LoadXfRegister(0x1010, chan.hex);

  auto ac = CGXDefault<TevStageCombiner::AlphaCombiner>(0);
  CGX_LoadBpReg(ac.hex);

  auto genmode = CGXDefault<GenMode>();
  genmode.numtevstages = 0;
  PEControl ctrl = MakePEControl(PixelFormat::RGB8_Z24);

  // The sweep: every red value from -1024 to 1022 passes through stage 0 unchanged.
  TevReg tevreg = RedOnlyRegister(1, -1024);
  while (true) {
    LoadTevRegister(tevreg);
    CGX_LoadBpReg(genmode.hex);
    auto cc = CGXDefault<TevStageCombiner::ColorCombiner>(0);
    cc.d = TevColorArg::Color0;
    CGX_LoadBpReg(cc.hex);
    CGX_LoadBpReg(ctrl.hex);

    int result = GXTest::GetTevOutput(genmode, cc, ac).r;
    privDoTest<2>(result == tevreg.ra.red, __FILE__, __LINE__, "Got {}, expected {}", result,
                  tevreg.ra.red);

    tevreg.ra.red = tevreg.ra.red + 1;
    if (tevreg.ra.red == 1023)
      break;
  }

  // The random phase: random settings and inputs against the software model.
  for (int i = 0; i < 0xF000; ++i) {
    if ((i & 0xFF) == 0)
      network_printf("progress: %x\n", i);

    CGX_LoadBpReg(genmode.hex);

    auto cc = CGXDefault<TevStageCombiner::ColorCombiner>(0);
    cc.a = TevColorArg::Color0;
    cc.b = TevColorArg::Color1;
    cc.c = TevColorArg::Color2;
    cc.d = TevColorArg::Zero;
    cc.scale = static_cast<TevScale>(rand() & 3);
    cc.bias = static_cast<TevBias>(rand() % 3);
    cc.op = static_cast<TevOp>(rand() & 1);
    cc.clamp = (rand() & 1) != 0;
    CGX_LoadBpReg(cc.hex);

    int a = (rand() % 2048) - 1024;
    int b = (rand() % 2048) - 1024;
    int c = (rand() % 2048) - 1024;
    int d = 0;
    LoadTevRegister(RedOnlyRegister(1, a));
    LoadTevRegister(RedOnlyRegister(2, b));
    LoadTevRegister(RedOnlyRegister(3, c));
    LoadTevRegister(RedOnlyRegister(0, d));
    CGX_LoadBpReg(ctrl.hex);

    int result = GXTest::GetTevOutput(genmode, cc, ac).r;
    int expected = TevCombinerExpectation(a, b, c, d, cc.scale, cc.bias, cc.op, cc.clamp);
    privDoTest<10>(result == expected, __FILE__, __LINE__,
                   "Mismatch on a={}, b={}, c={}, d={}, shift={}, bias={}, op={}, clamp={}: "
                   "expected {}, got {}",
                   a, b, c, d, cc.scale, cc.bias, cc.op, cc.clamp, expected, result);

    WPAD_ScanPads();
    if (WPAD_ButtonsDown(0) & WPAD_BUTTON_HOME)
      break;
  }

  // The compare check: the alpha combiner's R8 comparison reads the red of the colour
  // combiner's a and b inputs (registers 3 and 2), not those of its own a and b.
  for (int i = 0; i < 2; ++i) {
    CGX_LoadBpReg(genmode.hex);

    auto cc = CGXDefault<TevStageCombiner::ColorCombiner>(0);
    cc.a = TevColorArg::Color2;
    cc.b = TevColorArg::Color1;
    CGX_LoadBpReg(cc.hex);

    auto compare_ac = CGXDefault<TevStageCombiner::AlphaCombiner>(0);
    compare_ac.a = TevAlphaArg::Alpha0;
    compare_ac.b = TevAlphaArg::Alpha1;
    compare_ac.c = TevAlphaArg::Alpha2;
    compare_ac.d = TevAlphaArg::Zero;
    compare_ac.bias = TevBias::Compare;
    compare_ac.comparison = TevComparison::GT;
    compare_ac.compare_mode = TevCompareMode::R8;
    CGX_LoadBpReg(compare_ac.hex);

    CGX_LoadBpReg(MakePEControl(PixelFormat::RGBA6_Z24).hex);

    LoadTevRegister(RedOnlyRegister(1, 127));
    LoadTevRegister(RedOnlyRegister(2, 127));
    TevReg reg3 = RedOnlyRegister(3, 127 + i);
    reg3.ra.alpha = 255;
    LoadTevRegister(reg3);

    int result = GXTest::GetTevOutput(genmode, cc, compare_ac).a;
    int expected = (i == 0) ? 0 : 255;
    privDoTest<3>(result == expected, __FILE__, __LINE__, "Mismatch on run {}: expected {}, got {}",
                  i, expected, result);
  }

  privEndTest();
}

void KonstTest()
{
  privStartTest(__FILE__, __LINE__);

  CGX_LoadBpReg(CGXDefault<TwoTevStageOrders>(0).hex);
  LoadXfRegister(0x1009, 1);
  LitChannel chan;
  chan.hex = 0;  // material colour, lighting off
  LoadXfRegister(0x100E, chan.hex);
  LoadXfRegister(0x1010, chan.hex);

  auto genmode = CGXDefault<GenMode>();
  genmode.numtevstages = 1;  // two stages
  CGX_LoadBpReg(genmode.hex);

  CGX_LoadBpReg(MakePEControl(PixelFormat::RGB8_Z24).hex);
  LoadXfRegister(0x1005, 0);  // clip mode, as the SDK's start-up leaves it

  // Konst colour k: red 10 + 50k, green 20 + 50k, blue 30 + 50k, alpha 40 + 50k.
  for (int k = 0; k < 4; ++k) {
    TevReg tevreg = CGXDefault<TevReg>(k, true);
    tevreg.ra.red = 10 + 50 * k;
    tevreg.bg.green = 20 + 50 * k;
    tevreg.bg.blue = 30 + 50 * k;
    tevreg.ra.alpha = 40 + 50 * k;
    LoadTevRegister(tevreg);
  }

  BlendMode bm;
  bm.hex = BPMEM_BLENDMODE << 24;
  bm.blendenable = false;
  bm.logicopenable = false;
  bm.dither = true;
  bm.colorupdate = true;
  bm.alphaupdate = true;
  bm.dstfactor = DstBlendFactor::InvSrcAlpha;
  bm.srcfactor = SrcBlendFactor::SrcAlpha;
  bm.subtract = false;
  bm.logicmode = LogicOp::Clear;
  CGX_LoadBpReg(bm.hex);

  // The fractions at or below one half are multiples of 32, those above one less than one.
  // Selectors 8-11 have no value; whole colours read as alpha selectors give 0.
  // clang-format off
  static const int expected_values[64] = {
      // colour selectors 0-31
      255, 223, 191, 159, 128, 96, 64, 32, 0, 0, 0, 0, 10, 60, 110, 160,
      10, 60, 110, 160, 20, 70, 120, 170, 30, 80, 130, 180, 40, 90, 140, 190,
      // alpha selectors 0-31
      255, 223, 191, 159, 128, 96, 64, 32, 0, 0, 0, 0, 0, 0, 0, 0,
      10, 60, 110, 160, 20, 70, 120, 170, 30, 80, 130, 180, 40, 90, 140, 190};
  // clang-format on
  int expected[64];
  for (int i = 0; i < 64; ++i)
    expected[i] = expected_values[i];

  const int test_x = 125;
  const int test_y = 25;

  for (int step = 0; step < 64; ++step) {
    CGX_LoadBpReg(CGXDefault<ZMode>().hex);
    CGX_SetViewport(0.0f, 0.0f, 201.0f, 50.0f, 0.0f, 1.0f);

    auto cc0 = CGXDefault<TevStageCombiner::ColorCombiner>(0);
    cc0.d = TevColorArg::Konst;
    CGX_LoadBpReg(cc0.hex);
    auto ac0 = CGXDefault<TevStageCombiner::AlphaCombiner>(0);
    ac0.d = TevAlphaArg::Konst;
    CGX_LoadBpReg(ac0.hex);

    // Stage 1 passes stage 0's colour on, or puts its alpha into all three colour channels.
    auto cc1 = CGXDefault<TevStageCombiner::ColorCombiner>(1);
    cc1.d = (step < 32) ? TevColorArg::PrevColor : TevColorArg::PrevAlpha;
    CGX_LoadBpReg(cc1.hex);
    auto ac1 = CGXDefault<TevStageCombiner::AlphaCombiner>(1);
    ac1.d = TevAlphaArg::Konst;
    CGX_LoadBpReg(ac1.hex);

    TevKSel sel;
    sel.hex = BPMEM_TEV_KSEL << 24;
    if (step < 32)
      sel.kcsel0 = static_cast<KonstSel>(step);
    else
      sel.kasel0 = static_cast<KonstSel>(step - 32);
    CGX_LoadBpReg(sel.hex);

    GXTest::Quad().ColorRGBA(0, 0, 0, 255).Draw();
    GXTest::CopyToTestBuffer(0, 0, 199, 49);
    CGX_WaitForGpuToFinish();

    GXTest::Vec4<unsigned char> result = GXTest::ReadTestBuffer(test_x, test_y, 200);
    privDoTest<2>(result.r == expected[step], __FILE__, __LINE__,
                  "konst test failed; actual {}, expected {}", result.r, expected[step]);
    GXTest::DebugDisplayEfbContents();
  }

  // The fixed one-half input, with one stage.
  genmode.numtevstages = 0;
  CGX_LoadBpReg(genmode.hex);
  CGX_LoadBpReg(CGXDefault<ZMode>().hex);
  CGX_SetViewport(0.0f, 0.0f, 201.0f, 50.0f, 0.0f, 1.0f);
  auto cc0 = CGXDefault<TevStageCombiner::ColorCombiner>(0);
  cc0.d = TevColorArg::Half;
  CGX_LoadBpReg(cc0.hex);
  CGX_LoadBpReg(CGXDefault<TevStageCombiner::AlphaCombiner>(0).hex);

  GXTest::Quad().ColorRGBA(0, 0, 0, 255).Draw();
  GXTest::CopyToTestBuffer(0, 0, 199, 49);
  CGX_WaitForGpuToFinish();
  GXTest::Vec4<unsigned char> result = GXTest::ReadTestBuffer(test_x, test_y, 200);
  privDoTest<1>(result.r == 128, __FILE__, __LINE__, "TevColorArg::Half test failed; actual {}",
                result.r);
  GXTest::DebugDisplayEfbContents();

  privEndTest();
}

int main()
{
  // Blocks until one client has connected; it receives every line from here on.
  network_init();
  WPAD_Init();
  GXTest::Init();

  TevCombinerTest();
  KonstTest();

  network_printf("Shutting down...\n");
  network_shutdown();
  return 0;
}
