/*
 * Computes e^x and ln x by the same scheme: the bits of a double give a power of two and one of
 * 128 table entries, a short polynomial covers the small remainder, and the parts are added from
 * small to large. The functions share only constant tables, so they can run in any order and on
 * any thread. They rely on rounding to nearest, on arithmetic right shifts of negative integers as
 * C++20 defines them, and on sums being evaluated as bracketed. Compiler options that let
 * floating-point sums be rearranged would break both.
 */
#pragma once
// The exponential and the natural logarithm inline, for the material models' kernels, which
// take some twenty of them at every evaluation of a node: the library's functions cost a call,
// the dispatch and the error-number wrapper on top of the arithmetic. Both are table-driven
// with a short polynomial and keep the rounding error of the result within about one unit in
// the last place for every argument they handle themselves; arguments outside their range
// (for exp |x| >= 708 or NaN, for log anything but a positive normal finite number) take the
// library's function, so that overflow, underflow, zeros, infinities and NaN behave as there.
#include <bit>
#include <cmath>
#include <cstdint>

namespace InlineMathTables {
// 2^(j/128), j = 0..127: the value rounded to double, and the rest of the exact value
// relative to it.
inline constexpr double kExpTable[128][2] = {
    {0x1.0000000000000p+0, 0x0.0p+0},
    {0x1.0163da9fb3335p+0, 0x1.b3b4f1a88bf6ep-54},
    {0x1.02c9a3e778061p+0, -0x1.160139cd8dc5dp-56},
    {0x1.04315e86e7f85p+0, -0x1.05e7a108766d1p-54},
    {0x1.059b0d3158574p+0, 0x1.cd2523567f613p-55},
    {0x1.0706b29ddf6dep+0, -0x1.bce8023f98efap-55},
    {0x1.0874518759bc8p+0, 0x1.0f74e61e6c861p-57},
    {0x1.09e3ecac6f383p+0, 0x1.0a3e45b33d399p-54},
    {0x1.0b5586cf9890fp+0, 0x1.79aa65d837b6dp-54},
    {0x1.0cc922b7247f7p+0, 0x1.eb51a92fdeffcp-55},
    {0x1.0e3ec32d3d1a2p+0, 0x1.ebe3d702f9cd1p-60},
    {0x1.0fb66affed31bp+0, -0x1.a033489906e0bp-57},
    {0x1.11301d0125b51p+0, -0x1.556522a2fbd0ep-54},
    {0x1.12abdc06c31ccp+0, -0x1.080ef8c4eea55p-58},
    {0x1.1429aaea92de0p+0, -0x1.1c923b9d5f416p-54},
    {0x1.15a98c8a58e51p+0, 0x1.0d3e3e95c55afp-55},
    {0x1.172b83c7d517bp+0, -0x1.01b15eaa59348p-55},
    {0x1.18af9388c8deap+0, -0x1.f1ff055de323dp-55},
    {0x1.1a35beb6fcb75p+0, 0x1.b898c3f1353bfp-55},
    {0x1.1bbe084045cd4p+0, -0x1.6d99c7611eb26p-54},
    {0x1.1d4873168b9aap+0, 0x1.aecf73e3a2f60p-54},
    {0x1.1ed5022fcd91dp+0, -0x1.fe782cb86389dp-55},
    {0x1.2063b88628cd6p+0, 0x1.a6f4144a6c38dp-55},
    {0x1.21f49917ddc96p+0, 0x1.07a05b0e4047dp-55},
    {0x1.2387a6e756238p+0, 0x1.68efde3a8a894p-54},
    {0x1.251ce4fb2a63fp+0, 0x1.75e18f274487dp-55},
    {0x1.26b4565e27cddp+0, 0x1.0472b981fe7f2p-55},
    {0x1.284dfe1f56381p+0, -0x1.6b87b3f71085ep-54},
    {0x1.29e9df51fdee1p+0, 0x1.2f7e16d09ab31p-55},
    {0x1.2b87fd0dad990p+0, -0x1.d219b1a6fbffap-60},
    {0x1.2d285a6e4030bp+0, 0x1.b3782720c0ab4p-55},
    {0x1.2ecafa93e2f56p+0, 0x1.e149289cecb8fp-57},
    {0x1.306fe0a31b715p+0, 0x1.34d754db0abb6p-55},
    {0x1.32170fc4cd831p+0, 0x1.64201e2ac744cp-55},
    {0x1.33c08b26416ffp+0, 0x1.fdd395dd3f84ap-55},
    {0x1.356c55f929ff1p+0, -0x1.6a3803b8e5b04p-55},
    {0x1.371a7373aa9cbp+0, -0x1.24aedcc4b5068p-54},
    {0x1.38cae6d05d866p+0, -0x1.907f81b512d8ep-54},
    {0x1.3a7db34e59ff7p+0, -0x1.1d1e83e9436d2p-56},
    {0x1.3c32dc313a8e5p+0, -0x1.91919b3ce1b15p-54},
    {0x1.3dea64c123422p+0, 0x1.59f48a72a4c6dp-55},
    {0x1.3fa4504ac801cp+0, -0x1.312607a28698ap-54},
    {0x1.4160a21f72e2ap+0, -0x1.8a78f4817895bp-58},
    {0x1.431f5d950a897p+0, -0x1.c2c9b67499a1bp-56},
    {0x1.44e086061892dp+0, 0x1.363ed60c2ac11p-59},
    {0x1.46a41ed1d0057p+0, 0x1.666093b0664efp-54},
    {0x1.486a2b5c13cd0p+0, 0x1.ecce1daa10379p-57},
    {0x1.4a32af0d7d3dep+0, 0x1.3ff8e3f0f1230p-54},
    {0x1.4bfdad5362a27p+0, 0x1.690cebb7aafb0p-56},
    {0x1.4dcb299fddd0dp+0, 0x1.31dbdeb54e077p-54},
    {0x1.4f9b2769d2ca7p+0, -0x1.f94340071a38ep-55},
    {0x1.516daa2cf6642p+0, -0x1.7deccdc93a349p-55},
    {0x1.5342b569d4f82p+0, -0x1.8dec6bd0f385fp-56},
    {0x1.551a4ca5d920fp+0, -0x1.61246ec7b5cf6p-55},
    {0x1.56f4736b527dap+0, 0x1.3350518fdd78ep-54},
    {0x1.58d12d497c7fdp+0, 0x1.b98b72f8a9b05p-56},
    {0x1.5ab07dd485429p+0, 0x1.063e1e21c5409p-54},
    {0x1.5c9268a5946b7p+0, 0x1.4c7855019c6eap-60},
    {0x1.5e76f15ad2148p+0, 0x1.432e62b64c035p-54},
    {0x1.605e1b976dc09p+0, -0x1.ce44a6199769fp-55},
    {0x1.6247eb03a5585p+0, -0x1.c33c53bef4da8p-55},
    {0x1.6434634ccc320p+0, -0x1.45378892be9aep-55},
    {0x1.6623882552225p+0, -0x1.3cedd78565858p-54},
    {0x1.68155d44ca973p+0, 0x1.710aa807e1964p-58},
    {0x1.6a09e667f3bcdp+0, -0x1.3b3efbf5e2228p-54},
    {0x1.6c012750bdabfp+0, -0x1.a12ad8734b982p-57},
    {0x1.6dfb23c651a2fp+0, -0x1.367efb86da9eep-57},
    {0x1.6ff7df9519484p+0, -0x1.0dc3d54e08851p-55},
    {0x1.71f75e8ec5f74p+0, -0x1.81f647e5a3ecfp-56},
    {0x1.73f9a48a58174p+0, -0x1.6ee4ac08b7db0p-55},
    {0x1.75feb564267c9p+0, -0x1.619321e55e68ap-55},
    {0x1.780694fde5d3fp+0, 0x1.09ccb5e09d4d3p-54},
    {0x1.7a11473eb0187p+0, -0x1.b32dcb94da51dp-56},
    {0x1.7c1ed0130c132p+0, 0x1.4ecfd5467c06bp-54},
    {0x1.7e2f336cf4e62p+0, 0x1.5ebe1abd66c55p-57},
    {0x1.80427543e1a12p+0, -0x1.8a1c52fb3cf42p-55},
    {0x1.82589994cce13p+0, -0x1.369b6f13b3734p-54},
    {0x1.8471a4623c7adp+0, -0x1.05e843a19ff1ep-55},
    {0x1.868d99b4492edp+0, -0x1.4d450d872576ep-54},
    {0x1.88ac7d98a6699p+0, 0x1.0ad675b0e8a00p-54},
    {0x1.8ace5422aa0dbp+0, 0x1.db72fc1f0eab4p-55},
    {0x1.8cf3216b5448cp+0, -0x1.5b6609cc5e7ffp-57},
    {0x1.8f1ae99157736p+0, 0x1.bf68359f35f44p-56},
    {0x1.9145b0b91ffc6p+0, -0x1.3091fa71e3d83p-54},
    {0x1.93737b0cdc5e5p+0, -0x1.da9b88b6c1e29p-58},
    {0x1.95a44cbc8520fp+0, -0x1.c23f97c90b959p-57},
    {0x1.97d829fde4e50p+0, -0x1.2434322f4f9aap-54},
    {0x1.9a0f170ca07bap+0, -0x1.5ca6cd7668e4bp-55},
    {0x1.9c49182a3f090p+0, 0x1.1affc2b91ce27p-56},
    {0x1.9e86319e32323p+0, 0x1.dd235e10a73bbp-57},
    {0x1.a0c667b5de565p+0, -0x1.7c50422622263p-55},
    {0x1.a309bec4a2d33p+0, 0x1.b1c86e3e231d5p-55},
    {0x1.a5503b23e255dp+0, -0x1.1bbd1d3bcbb15p-54},
    {0x1.a799e1330b358p+0, 0x1.0cc319cee31d2p-54},
    {0x1.a9e6b5579fdbfp+0, 0x1.469846e735ab3p-55},
    {0x1.ac36bbfd3f37ap+0, -0x1.2dfcd978e9db4p-55},
    {0x1.ae89f995ad3adp+0, 0x1.c1a7792cb3387p-55},
    {0x1.b0e07298db666p+0, -0x1.07b8f4ad1d9fap-54},
    {0x1.b33a2b84f15fbp+0, -0x1.5c3d956dcaebap-58},
    {0x1.b59728de5593ap+0, -0x1.0a40e3da6f640p-54},
    {0x1.b7f76f2fb5e47p+0, -0x1.8d6f438ad9334p-57},
    {0x1.ba5b030a1064ap+0, -0x1.1eee26b588a35p-54},
    {0x1.bcc1e904bc1d2p+0, 0x1.4ffd70a5fddcdp-56},
    {0x1.bf2c25bd71e09p+0, -0x1.1bdfbfa9298acp-54},
    {0x1.c199bdd85529cp+0, 0x1.36eae30af0cb3p-56},
    {0x1.c40ab5fffd07ap+0, 0x1.ee3325c9ffd94p-55},
    {0x1.c67f12e57d14bp+0, 0x1.4e08fd10959acp-55},
    {0x1.c8f6d9406e7b5p+0, 0x1.3cdaf384e1a67p-57},
    {0x1.cb720dcef9069p+0, 0x1.76b2c6c921968p-57},
    {0x1.cdf0b555dc3fap+0, -0x1.08a1883ccb5d2p-55},
    {0x1.d072d4a07897cp+0, -0x1.fad5d3ffffa6fp-55},
    {0x1.d2f87080d89f2p+0, -0x1.00dae3875a949p-54},
    {0x1.d5818dcfba487p+0, 0x1.4a385a63d07a7p-56},
    {0x1.d80e316c98398p+0, -0x1.2919e2040220fp-55},
    {0x1.da9e603db3285p+0, 0x1.e5a50d5c192acp-55},
    {0x1.dd321f301b460p+0, 0x1.43a59ac016b4bp-55},
    {0x1.dfc97337b9b5fp+0, -0x1.2d52107b43e1fp-55},
    {0x1.e264614f5a129p+0, -0x1.92ab93b470dc9p-55},
    {0x1.e502ee78b3ff6p+0, 0x1.4b604603a88d3p-56},
    {0x1.e7a51fbc74c83p+0, 0x1.3c5ec519d7271p-55},
    {0x1.ea4afa2a490dap+0, -0x1.ff7128fd391f0p-55},
    {0x1.ecf482d8e67f1p+0, -0x1.dae98e223747dp-55},
    {0x1.efa1bee615a27p+0, 0x1.ec3bc41aa2008p-55},
    {0x1.f252b376bba97p+0, 0x1.42b94c3a9eb32p-55},
    {0x1.f50765b6e4540p+0, 0x1.a64a931d185eep-55},
    {0x1.f7bfdad9cbe14p+0, -0x1.e37bae43be3edp-55},
    {0x1.fa7c1819e90d8p+0, 0x1.7893b4d91cd9dp-56},
    {0x1.fd3c22b8f71f1p+0, 0x1.305c14160cc89p-58},
};
// Subintervals of [0.75, 1.5), 1/256 wide below 1 and 1/128 above: the centre c (1 at the two
// intervals next to 1), 1/c rounded, and ln c as a double with the rest of the exact value.
inline constexpr double kLogTable[128][4] = {
    {0x1.8100000000000p-1, 0x1.54725e6bb82fep+0, -0x1.23ec5991eba49p-2, -0x1.bb75d1addf870p-60},
    {0x1.8300000000000p-1, 0x1.52aff56a8054bp+0, -0x1.1e9e1678899f4p-2, -0x1.512c3749a1e4ep-56},
    {0x1.8500000000000p-1, 0x1.50f22e111c4c5p+0, -0x1.1956d3b9bc2fap-2, -0x1.7b9d68d50a15dp-56},
    {0x1.8700000000000p-1, 0x1.4f38f62dd4c9bp+0, -0x1.14167ef367783p-2, -0x1.e0936abd4fa6ep-62},
    {0x1.8900000000000p-1, 0x1.4d843bedc2c4cp+0, -0x1.0edd060b78081p-2, 0x1.92b49ef282b09p-57},
    {0x1.8b00000000000p-1, 0x1.4bd3edda68fe1p+0, -0x1.09aa572e6c6d4p-2, -0x1.43c2e68684d53p-57},
    {0x1.8d00000000000p-1, 0x1.4a27fad76014ap+0, -0x1.047e60cde83b8p-2, 0x1.0779634061cbcp-56},
    {0x1.8f00000000000p-1, 0x1.4880522014880p+0, -0x1.feb2233ea07cdp-3, -0x1.8de00938b4c40p-61},
    {0x1.9100000000000p-1, 0x1.46dce34596066p+0, -0x1.f474b134df229p-3, 0x1.27c77ded76aadp-58},
    {0x1.9300000000000p-1, 0x1.453d9e2c776cap+0, -0x1.ea4449f04aaf5p-3, 0x1.d33919ab94074p-57},
    {0x1.9500000000000p-1, 0x1.43a2730abee4dp+0, -0x1.e020cc6235ab5p-3, -0x1.fea48dd7b81d1p-58},
    {0x1.9700000000000p-1, 0x1.420b5265e5951p+0, -0x1.d60a17f903515p-3, 0x1.c0df841a71b7ap-57},
    {0x1.9900000000000p-1, 0x1.40782d10e6566p+0, -0x1.cc000c9db3c52p-3, -0x1.53d154280394fp-57},
    {0x1.9b00000000000p-1, 0x1.3ee8f42a5af07p+0, -0x1.c2028ab17f9b4p-3, -0x1.f11aa3853a5f1p-57},
    {0x1.9d00000000000p-1, 0x1.3d5d991aa75c6p+0, -0x1.b811730b823d2p-3, -0x1.a0ee735d9f0ecp-60},
    {0x1.9f00000000000p-1, 0x1.3bd60d9232955p+0, -0x1.ae2ca6f672bd4p-3, -0x1.ab5ca9eaa088ap-57},
    {0x1.a100000000000p-1, 0x1.3a524387ac822p+0, -0x1.a454082e6ab05p-3, -0x1.df207dc5c34c6p-58},
    {0x1.a300000000000p-1, 0x1.38d22d366088ep+0, -0x1.9a8778debaa38p-3, -0x1.f47dfd871f87fp-57},
    {0x1.a500000000000p-1, 0x1.3755bd1c945eep+0, -0x1.90c6db9fcbcd9p-3, -0x1.054473941ad99p-57},
    {0x1.a700000000000p-1, 0x1.35dce5f9f2af8p+0, -0x1.871213750e994p-3, -0x1.d685f35eea2a0p-57},
    {0x1.a900000000000p-1, 0x1.34679ace01346p+0, -0x1.7d6903caf5ad0p-3, 0x1.ac5f0c075b847p-59},
    {0x1.ab00000000000p-1, 0x1.32f5ced6a1dfap+0, -0x1.73cb9074fd14dp-3, 0x1.521a000b4cf01p-57},
    {0x1.ad00000000000p-1, 0x1.3187758e9ebb6p+0, -0x1.6a399dabbd383p-3, -0x1.96332bd4b341fp-57},
    {0x1.af00000000000p-1, 0x1.301c82ac40260p+0, -0x1.60b3100b09476p-3, 0x1.5b2623e05016bp-58},
    {0x1.b100000000000p-1, 0x1.2eb4ea1fed14bp+0, -0x1.5737cc9018cddp-3, -0x1.4f4d710fec38ep-57},
    {0x1.b300000000000p-1, 0x1.2d50a012d50a0p+0, -0x1.4dc7b897bc1c8p-3, 0x1.927d47803c5f4p-57},
    {0x1.b500000000000p-1, 0x1.2bef98e5a3711p+0, -0x1.4462b9dc9b3dcp-3, 0x1.629c46c186385p-58},
    {0x1.b700000000000p-1, 0x1.2a91c92f3c105p+0, -0x1.3b08b6757f2a9p-3, -0x1.70d6cdf05266cp-60},
    {0x1.b900000000000p-1, 0x1.293725bb804a5p+0, -0x1.31b994d3a4f85p-3, 0x1.c4716bdfc0cc9p-58},
    {0x1.bb00000000000p-1, 0x1.27dfa38a1ce4dp+0, -0x1.28753bc11aba5p-3, 0x1.6394d9fa33311p-57},
    {0x1.bd00000000000p-1, 0x1.268b37cd60127p+0, -0x1.1f3b925f25d41p-3, -0x1.62c9ef939ac5dp-59},
    {0x1.bf00000000000p-1, 0x1.2539d7e9177b2p+0, -0x1.160c8024b27b1p-3, 0x1.2d56ff61c2bfbp-57},
    {0x1.c100000000000p-1, 0x1.23eb79717605bp+0, -0x1.0ce7ecdccc28dp-3, 0x1.692a0055dc959p-57},
    {0x1.c300000000000p-1, 0x1.22a0122a0122ap+0, -0x1.03cdc0a51ec0dp-3, -0x1.39e2d3f8b7d10p-57},
    {0x1.c500000000000p-1, 0x1.21579804855e6p+0, -0x1.f57bc7d9005dbp-4, 0x1.9361574fb24e2p-58},
    {0x1.c700000000000p-1, 0x1.2012012012012p+0, -0x1.e3707ee30487bp-4, -0x1.09ccecd579d99p-58},
    {0x1.c900000000000p-1, 0x1.1ecf43c7fb84cp+0, -0x1.d179788219364p-4, -0x1.9daf7df76ad2ap-59},
    {0x1.cb00000000000p-1, 0x1.1d8f5672e4abdp+0, -0x1.bf968769fca11p-4, 0x1.cdc9f6f5f38c7p-59},
    {0x1.cd00000000000p-1, 0x1.1c522fc1ce059p+0, -0x1.adc77ee5aea8cp-4, -0x1.37d8f39bee659p-58},
    {0x1.cf00000000000p-1, 0x1.1b17c67f2bae3p+0, -0x1.9c0c32d4d2548p-4, -0x1.fb0be3ccc1532p-59},
    {0x1.d100000000000p-1, 0x1.19e0119e0119ep+0, -0x1.8a6477a91dc29p-4, 0x1.fa83214904842p-59},
    {0x1.d300000000000p-1, 0x1.18ab083902bdbp+0, -0x1.78d02263d82d3p-4, -0x1.abca5b4fdb880p-58},
    {0x1.d500000000000p-1, 0x1.1778a191bd684p+0, -0x1.674f089365a7ap-4, 0x1.9acd8b33f8fdcp-58},
    {0x1.d700000000000p-1, 0x1.1648d50fc3201p+0, -0x1.55e10050e0384p-4, 0x1.45f9d61c68c1bp-58},
    {0x1.d900000000000p-1, 0x1.151b9a3fdd5c9p+0, -0x1.4485e03dbdfadp-4, -0x1.1ba349aadbc6ep-58},
    {0x1.db00000000000p-1, 0x1.13f0e8d344724p+0, -0x1.333d7f8183f4bp-4, -0x1.a92afc8ef70b1p-58},
    {0x1.dd00000000000p-1, 0x1.12c8b89edc0acp+0, -0x1.2207b5c78549ep-4, 0x1.cc0fbce104eaap-58},
    {0x1.df00000000000p-1, 0x1.11a3019a74826p+0, -0x1.10e45b3cae831p-4, 0x1.a4a128d192686p-58},
    {0x1.e100000000000p-1, 0x1.107fbbe011080p+0, -0x1.ffa6911ab9301p-5, 0x1.cd9f1f95c2eedp-59},
    {0x1.e300000000000p-1, 0x1.0f5edfab325a2p+0, -0x1.dda8adc67ee4ep-5, -0x1.4e6c986f44c55p-59},
    {0x1.e500000000000p-1, 0x1.0e40655826011p+0, -0x1.bbcebfc68f420p-5, -0x1.e5cf3a0f56f72p-60},
    {0x1.e700000000000p-1, 0x1.0d24456359e3ap+0, -0x1.9a187b573de7cp-5, 0x1.727626c86b3abp-59},
    {0x1.e900000000000p-1, 0x1.0c0a7868b4171p+0, -0x1.788595a3577bap-5, -0x1.e5ef898b67923p-59},
    {0x1.eb00000000000p-1, 0x1.0af2f722eecb5p+0, -0x1.5715c4c03ceefp-5, 0x1.bbf88ec501b56p-61},
    {0x1.ed00000000000p-1, 0x1.09ddba6af8360p+0, -0x1.35c8bfaa1306bp-5, 0x1.50830a65543a4p-63},
    {0x1.ef00000000000p-1, 0x1.08cabb37565e2p+0, -0x1.149e3e4005a8dp-5, 0x1.53482d1f9d7d7p-61},
    {0x1.f100000000000p-1, 0x1.07b9f29b8eae2p+0, -0x1.e72bf2813ce51p-6, -0x1.75b44595cab18p-60},
    {0x1.f300000000000p-1, 0x1.06ab59c7912fbp+0, -0x1.a55f548c5c43fp-6, -0x1.ec1a5f86d41f9p-62},
    {0x1.f500000000000p-1, 0x1.059eea0727586p+0, -0x1.63d6178690bd6p-6, 0x1.8ed4d357c9c97p-64},
    {0x1.f700000000000p-1, 0x1.04949cc1664c5p+0, -0x1.228fb1fea2e28p-6, 0x1.cd7b66e01c26dp-61},
    {0x1.f900000000000p-1, 0x1.038c6b78247fcp+0, -0x1.c317384c75f06p-7, -0x1.806208c04c220p-61},
    {0x1.fb00000000000p-1, 0x1.02864fc7729e9p+0, -0x1.41929f96832f0p-7, 0x1.c5517f64bc223p-61},
    {0x1.fd00000000000p-1, 0x1.0182436517a37p+0, -0x1.8121214586b54p-8, -0x1.c14b9f9377a1dp-65},
    {0x1.0000000000000p+0, 0x1.0000000000000p+0, 0x0.0p+0, 0x0.0p+0},
    {0x1.0000000000000p+0, 0x1.0000000000000p+0, 0x0.0p+0, 0x0.0p+0},
    {0x1.0300000000000p+0, 0x1.fa11caa01fa12p-1, 0x1.7dc475f810a77p-7, -0x1.16d7687d3df21p-62},
    {0x1.0500000000000p+0, 0x1.f6310aca0dbb5p-1, 0x1.3cea44346a575p-6, -0x1.0cb5a902b3a1cp-62},
    {0x1.0700000000000p+0, 0x1.f25f644230ab5p-1, 0x1.b9fc027af9198p-6, -0x1.0ae69229dc868p-64},
    {0x1.0900000000000p+0, 0x1.ee9c7f8458e02p-1, 0x1.1b0d98923d980p-5, -0x1.e9ae889bac481p-60},
    {0x1.0b00000000000p+0, 0x1.eae807aba01ebp-1, 0x1.58a5bafc8e4d5p-5, -0x1.ce55c2b4e2b72p-59},
    {0x1.0d00000000000p+0, 0x1.e741aa59750e4p-1, 0x1.95c830ec8e3ebp-5, 0x1.f5a0e80520bf2p-59},
    {0x1.0f00000000000p+0, 0x1.e3a9179dc1a73p-1, 0x1.d276b8adb0b52p-5, 0x1.1e3c53257fd47p-61},
    {0x1.1100000000000p+0, 0x1.e01e01e01e01ep-1, 0x1.075983598e471p-4, 0x1.80da5333c45b8p-59},
    {0x1.1300000000000p+0, 0x1.dca01dca01dcap-1, 0x1.253f62f0a1417p-4, -0x1.c125963fc4cfdp-62},
    {0x1.1500000000000p+0, 0x1.d92f2231e7f8ap-1, 0x1.42edcbea646f0p-4, 0x1.ddd4f935996c9p-59},
    {0x1.1700000000000p+0, 0x1.d5cac807572b2p-1, 0x1.60658a93750c4p-4, -0x1.388458ec21b6ap-58},
    {0x1.1900000000000p+0, 0x1.d272ca3fc5b1ap-1, 0x1.7da766d7b12cdp-4, -0x1.eeedfcdd94131p-58},
    {0x1.1b00000000000p+0, 0x1.cf26e5c44bfc6p-1, 0x1.9ab42462033adp-4, -0x1.2099e1c184e8ep-59},
    {0x1.1d00000000000p+0, 0x1.cbe6d9601cbe7p-1, 0x1.b78c82bb0eda1p-4, 0x1.0878cf0327e21p-61},
    {0x1.1f00000000000p+0, 0x1.c8b265afb8a42p-1, 0x1.d4313d66cb35dp-4, 0x1.790dd951d90fap-58},
    {0x1.2100000000000p+0, 0x1.c5894d10d4986p-1, 0x1.f0a30c01162a6p-4, 0x1.85f325c5bbacdp-58},
    {0x1.2300000000000p+0, 0x1.c26b5392ea01cp-1, 0x1.0671512ca596ep-3, 0x1.50c647eb86499p-58},
    {0x1.2500000000000p+0, 0x1.bf583ee868d8bp-1, 0x1.14785846742acp-3, 0x1.a28813e3a7f07p-57},
    {0x1.2700000000000p+0, 0x1.bc4fd65883e7bp-1, 0x1.2266f190a5acbp-3, 0x1.f547bf1809e88p-57},
    {0x1.2900000000000p+0, 0x1.b951e2b18ff23p-1, 0x1.303d718e47fd3p-3, -0x1.6b9c7d96091fap-63},
    {0x1.2b00000000000p+0, 0x1.b65e2e3beee05p-1, 0x1.3dfc2b0ecc62ap-3, -0x1.ab3a8e7d81017p-58},
    {0x1.2d00000000000p+0, 0x1.b37484ad806cep-1, 0x1.4ba36f39a55e5p-3, 0x1.68981bcc36756p-57},
    {0x1.2f00000000000p+0, 0x1.b094b31d922a4p-1, 0x1.59338d9982086p-3, -0x1.65d22aa8ad7cfp-58},
    {0x1.3100000000000p+0, 0x1.adbe87f94905ep-1, 0x1.66acd4272ad51p-3, -0x1.0900e4e1ea8b2p-58},
    {0x1.3300000000000p+0, 0x1.aaf1d2f87ebfdp-1, 0x1.740f8f54037a5p-3, -0x1.b264062a84cdbp-58},
    {0x1.3500000000000p+0, 0x1.a82e65130e159p-1, 0x1.815c0a14357ebp-3, -0x1.4be48073a0564p-58},
    {0x1.3700000000000p+0, 0x1.a574107688a4ap-1, 0x1.8e928de886d41p-3, -0x1.569d851a56770p-57},
    {0x1.3900000000000p+0, 0x1.a2c2a87c51ca0p-1, 0x1.9bb362e7dfb83p-3, 0x1.575e31f003e0cp-57},
    {0x1.3b00000000000p+0, 0x1.a01a01a01a01ap-1, 0x1.a8becfc882f19p-3, -0x1.e8c37918c39ebp-58},
    {0x1.3d00000000000p+0, 0x1.9d79f176b682dp-1, 0x1.b5b519e8fb5a4p-3, 0x1.ba27fdc19e1a0p-57},
    {0x1.3f00000000000p+0, 0x1.9ae24ea5510dap-1, 0x1.c2968558c18c1p-3, -0x1.73dee38a3fb6bp-57},
    {0x1.4100000000000p+0, 0x1.9852f0d8ec0ffp-1, 0x1.cf6354e09c5dcp-3, 0x1.239a07d55b695p-57},
    {0x1.4300000000000p+0, 0x1.95cbb0be377aep-1, 0x1.dc1bca0abec7dp-3, 0x1.834c51998b6fcp-57},
    {0x1.4500000000000p+0, 0x1.934c67f9b2ce6p-1, 0x1.e8c0252aa5a60p-3, -0x1.6e03a39bfc89bp-59},
    {0x1.4700000000000p+0, 0x1.90d4f120190d5p-1, 0x1.f550a564b7b37p-3, 0x1.c5f6dfd018c37p-61},
    {0x1.4900000000000p+0, 0x1.8e6527af1373fp-1, 0x1.00e6c45ad501dp-2, -0x1.cb9568ff6feadp-57},
    {0x1.4b00000000000p+0, 0x1.8bfce8062ff3ap-1, 0x1.071b85fcd590dp-2, 0x1.d1707f97bde80p-58},
    {0x1.4d00000000000p+0, 0x1.899c0f601899cp-1, 0x1.0d46b579ab74bp-2, 0x1.03ec81c3cbd92p-57},
    {0x1.4f00000000000p+0, 0x1.87427bcc092b9p-1, 0x1.136870293a8b0p-2, 0x1.7b66298edd24ap-56},
    {0x1.5100000000000p+0, 0x1.84f00c2780614p-1, 0x1.1980d2dd4236fp-2, 0x1.9d3d1b0e4d147p-56},
    {0x1.5300000000000p+0, 0x1.82a4a0182a4a0p-1, 0x1.1f8ff9e48a2f3p-2, -0x1.c9fdf9a0c4b07p-56},
    {0x1.5500000000000p+0, 0x1.8060180601806p-1, 0x1.2596010df763ap-2, -0x1.0f76c57075e9ep-58},
    {0x1.5700000000000p+0, 0x1.7e225515a4f1dp-1, 0x1.2b9303ab89d25p-2, -0x1.896b5fd852ad4p-56},
    {0x1.5900000000000p+0, 0x1.7beb3922e017cp-1, 0x1.31871c9544185p-2, -0x1.51acc4c09b379p-60},
    {0x1.5b00000000000p+0, 0x1.79baa6bb6398bp-1, 0x1.3772662bfd85bp-2, -0x1.b5629d8117de7p-59},
    {0x1.5d00000000000p+0, 0x1.77908119ac60dp-1, 0x1.3d54fa5c1f710p-2, -0x1.e3265c6a1c98dp-56},
    {0x1.5f00000000000p+0, 0x1.756cac201756dp-1, 0x1.432ef2a04e814p-2, -0x1.29931715ac903p-56},
    {0x1.6100000000000p+0, 0x1.734f0c541fe8dp-1, 0x1.49006804009d1p-2, -0x1.9ffc341f177dcp-57},
    {0x1.6300000000000p+0, 0x1.713786d9c7c09p-1, 0x1.4ec973260026ap-2, -0x1.42a87d977dc5ep-56},
    {0x1.6500000000000p+0, 0x1.6f26016f26017p-1, 0x1.548a2c3add263p-2, -0x1.819cf7e308ddbp-57},
    {0x1.6700000000000p+0, 0x1.6d1a62681c861p-1, 0x1.5a42ab0f4cfe2p-2, -0x1.8ebcb7dee9a3dp-56},
    {0x1.6900000000000p+0, 0x1.6b1490aa31a3dp-1, 0x1.5ff3070a793d4p-2, -0x1.bc60efafc6f6ep-57},
    {0x1.6b00000000000p+0, 0x1.691473a88d0c0p-1, 0x1.659b57303e1f3p-2, -0x1.f893d41c411f1p-56},
    {0x1.6d00000000000p+0, 0x1.6719f3601671ap-1, 0x1.6b3bb2235943ep-2, -0x1.da856ccd987b3p-56},
    {0x1.6f00000000000p+0, 0x1.6524f853b4aa3p-1, 0x1.70d42e2789236p-2, -0x1.52cc811d78d59p-57},
    {0x1.7100000000000p+0, 0x1.63356b88ac0dep-1, 0x1.7664e1239dbcfp-2, -0x1.f6d5d64f5daf8p-57},
    {0x1.7300000000000p+0, 0x1.614b36831ae94p-1, 0x1.7bede0a37afc0p-2, -0x1.8783cb9801a5cp-56},
    {0x1.7500000000000p+0, 0x1.5f66434292dfcp-1, 0x1.816f41da0d496p-2, -0x1.2923ca04b701cp-56},
    {0x1.7700000000000p+0, 0x1.5d867c3ece2a5p-1, 0x1.86e919a330ba0p-2, 0x1.3f9b16feb7dd8p-59},
    {0x1.7900000000000p+0, 0x1.5babcc647fa91p-1, 0x1.8c5b7c858b48bp-2, -0x1.e0ab4fdfa0595p-56},
    {0x1.7b00000000000p+0, 0x1.59d61f123ccaap-1, 0x1.91c67eb45a83ep-2, -0x1.e0e0ae234ae11p-56},
    {0x1.7d00000000000p+0, 0x1.5805601580560p-1, 0x1.972a341135158p-2, 0x1.a5c09d24b70d9p-56},
    {0x1.7f00000000000p+0, 0x1.56397ba7c52e2p-1, 0x1.9c86b02dc0863p-2, -0x1.917eeb69dd421p-56},
};
// 128/ln 2, about 184.665: the number of table steps per unit of x. Its rounding can only matter
// for an x almost halfway between two steps, where either neighbour leaves a remainder of nearly
// the same size.
inline constexpr double kInverseLn2Over128 = 0x1.71547652b82fep+7;
// ln 2/128 in two parts. The high part ends in 17 zero bits, so it has 36 significant bits, and
// its product with a k of up to 17 bits fits a double exactly. The low part supplies what the high
// part leaves out.
inline constexpr double kLn2Over128High = 0x1.62e42fefa0000p-8, kLn2Over128Low = 0x1.cf79abc9e3b3ap-47;
// ln 2 split in the same way for the logarithm. The high part ends in 11 zero bits, which leaves
// room for the exponents of all normal doubles, at most 1024 in size, so that k times it is exact.
inline constexpr double kLn2High = 0x1.62e42fefa3800p-1, kLn2Low = 0x1.ef35793c76730p-45;
}  // namespace InlineMathTables

// e^x = 2^(k/128) e^r with k the nearest integer to 128 x/ln 2 and |r| <= ln 2/256: the table
// holds 2^(j/128), j = k mod 128, to more than double precision, the exponent k div 128 goes
// into the bits, and e^r - 1 is its Taylor polynomial of degree 5 (error below 1e-18).
inline double InlineExp(double x) {
  using namespace InlineMathTables;
  // The negated comparison also catches NaN, for which every ordered comparison is false; writing
  // it as >= 708 would let NaN through. The bound also keeps the scale below a normal number: at x
  // near -708, k is -130743 and the power of two is -1022, the smallest exponent a normal double
  // can have.
  if (!(std::abs(x) < 708.0)) return std::exp(x);
  // Adding 1.5 * 2^52 rounds to the nearest integer, which then sits in the low bits.
  constexpr double shift = 0x1.8p52;
  // Between 2^52 and 2^53 doubles are exactly 1 apart, so the addition itself rounds to an
  // integer. The factor 1.5 puts the start in the middle of that range, so that negative k stay
  // inside it as well. For x = 1 the product 184.66 becomes 185.
  const double shifted = x * kInverseLn2Over128 + shift;
  // Both numbers have the same exponent, so their bit patterns differ by exactly k. For negative k
  // the unsigned difference wraps, and the cast to a signed type brings the sign back.
  const auto k = static_cast<int64_t>(std::bit_cast<uint64_t>(shifted) - std::bit_cast<uint64_t>(shift));
  // The same integer as a double. The subtraction is exact and saves a conversion from k.
  const double kd = shifted - shift;
  // The order matters. The first product is exact and removes nearly all of x, and only then is
  // the small low part taken off. Using ln 2/128 as a single constant would multiply its rounding
  // error by k, up to about 130000. For x = 1, r = 1 - 185 * 0.0054152 = -0.0018143.
  const double r = (x - kd * kLn2Over128High) - kd * kLn2Over128Low;
  // The mask gives an index from 0 to 127 for negative k too: k = -1 gives j = 127, and the shift
  // by 7 in the next step gives -1, so together 2^(-1 + 127/128). The mask, that shift and the
  // constants all depend on the table having 128 rows.
  const auto j = static_cast<size_t>(k & 127);
  // Table values lie in [1, 2), so adding to the exponent field, which starts at bit 52,
  // multiplies by a power of two without rounding. The cast before the left shift lets a negative
  // exponent wrap, and the addition wraps it back. For x = 1, k = 185 gives j = 57 and exponent 1,
  // so the scale is 2 * 1.36161 = 2.72322.
  const uint64_t scaleBits = std::bit_cast<uint64_t>(kExpTable[j][0]) + (static_cast<uint64_t>(k >> 7) << 52);
  const double scale = std::bit_cast<double>(scaleBits);
  // This is e^r - 1, not e^r: leaving out the 1 keeps the low digits of the small value, which is
  // at most about 0.0027. The leading r is added last, after the much smaller higher terms.
  const double p = r + r * r * (0.5 + r * (1.0 / 6.0 + r * (1.0 / 24.0 + r * (1.0 / 120.0))));
  // The scale is added last, so the rounding of the small correction hardly shows in the result.
  // The table's second column is relative to the first, hence it goes inside the product; its own
  // product with p is dropped, being below 1e-18. For x = 1 this gives 2.72322 * (1 - 0.0018126) =
  // 2.71828, and for x = 0 exactly 1.
  return scale + scale * (p + kExpTable[j][1]);
}

// ln x = k ln 2 + ln c + ln(1 + r) with x = 2^k z, z in [0.75, 1.5), c the centre of z's
// subinterval and r = (z - c)/c, |r| <= 1/128; ln(1 + r) is its Taylor polynomial of degree 8
// (error below 2e-18 relative). Next to 1 the centre is 1 itself, so that r = x - 1 exactly
// and the result keeps its relative accuracy as it tends to 0. The sum of the large parts
// is formed with its rounding error.
inline double InlineLog(double x) {
  using namespace InlineMathTables;
  const uint64_t bits = std::bit_cast<uint64_t>(x);
  // One unsigned comparison sorts out all special cases. Positive normal numbers map to 0 up to
  // just below the limit, and infinity lands exactly on it. NaN and numbers with the sign bit set
  // lie above it, while zero and subnormals wrap round to very large values.
  if (bits - 0x0010000000000000ULL >= 0x7fe0000000000000ULL) return std::log(x);
  // Measuring from 0.75 instead of 1 keeps numbers just below 1 at k = 0. With z in [1, 2) they
  // would get k = -1 and z near 2, and -ln 2 + ln z would cancel almost completely and lose its
  // accuracy. For x below 0.75 the subtraction wraps, which the signed shift in the next step
  // relies on.
  const uint64_t offset = bits - 0x3fe8000000000000ULL;  // relative to 0.75
  // The arithmetic shift rounds down, so x = 0.7 gives k = -1 and z = 1.4, and x = 10 gives k = 3
  // and z = 1.25. Over the normal range k runs from -1022 to 1024.
  const auto k = static_cast<double>(static_cast<int64_t>(offset) >> 52);
  // The seven bits below the exponent choose the row. As the offset starts at 0.75, rows 0 to 63
  // cover [0.75, 1) and rows 64 to 127 cover [1, 1.5). For x = 10 the index is 64 + 0.25 * 128 =
  // 96, whose centre is 1.25390625.
  const auto j = static_cast<size_t>((offset >> 45) & 127);
  // Masking the offset leaves k in the exponent position, and subtracting it divides x by 2^k
  // without rounding, for negative k as well.
  const double z = std::bit_cast<double>(bits - (offset & 0xfff0000000000000ULL));
  const double* entry = kLogTable[j];
  // z and the centre are so close that their difference is exact. Multiplying by the stored
  // reciprocal replaces a division; its rounding error is relative to r, which is below 0.004 in
  // the rows where the reciprocal is not 1. For x = 10, r = -0.00390625 * 0.797508 = -0.0031153.
  const double r = (z - entry[0]) * entry[1];
  // This is ln(1 + r) - r. The linear term is left out here because it is large enough for its
  // rounding to count, and it is added to the large parts below with its error tracked. At r =
  // 1/128, q is only about -0.00003.
  const double q =
      r * r *
      (-0.5 +
       r * (1.0 / 3.0 + r * (-0.25 + r * (0.2 + r * (-1.0 / 6.0 + r * (1.0 / 7.0 + r * (-0.125)))))));
  // Exact, because of the zero bits at the end of the high part.
  const double t = k * kLn2High;
  const double w = t + entry[2];
  // Recovers what the addition above rounded away. That works only if t is zero or at least as
  // large as the table's logarithm, which holds: for k other than 0, t is at least 0.693 in size,
  // while the table's logarithms stay below 0.41. The brackets must stay, since algebraically the
  // expression is zero.
  const double wError = (t - w) + entry[2];
  // Here w is either exactly 0, for k = 0 in the two rows next to 1, or larger in size than r, so
  // the error of this sum can be recovered in the same way. The closest case is the row just below
  // those two, with 0.0059 against at most 0.002.
  const double high = w + r;
  const double highError = (w - high) + r;
  // The small terms are added together before they meet the large one, so only the last addition
  // rounds at the size of the result. For x = 10 the parts are 3 * 0.693147 + 0.226264 - 0.003115
  // - 0.000005 = 2.302585. For x = 1 each term is zero, and so is the result.
  return high + (highError + wError + entry[3] + k * kLn2Low + q);
}
