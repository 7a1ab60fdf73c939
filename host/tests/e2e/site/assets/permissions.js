// Built-in commands and clicked links, seen from the application's own page.
//
// Saves "permissions.json" into the download folder with the answer to every
// call of the table and, for every synthetic click, whether the link script
// cancelled it. Then it shows one link for a real mouse click; after that
// click it moves the window to the test's remote page on `port`.
const SIGN_IN =
  "https://accounts.google.com/o/oauth2/v2/auth?client_id=1234567890-abc.apps.googleusercontent.com" +
  "&redirect_uri=http%3A%2F%2F127.0.0.1%3A53682%2Fcallback&response_type=code" +
  "&scope=https%3A%2F%2Fwww.googleapis.com%2Fauth%2Fdrive.file&access_type=offline&prompt=consent" +
  "&code_challenge=E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM&code_challenge_method=S256&state=x%2By";

const signIn = (via) => SIGN_IN + "&via=" + via;

async function settle(promise) {
  try {
    return { ok: true, value: await promise };
  } catch (e) {
    return { ok: false, value: e };
  }
}

// [name, args]: the whole table of calls the test checks.
const CALLS = [
  ...[
    "inner_size", "outer_size", "inner_position", "outer_position", "scale_factor", "title", "theme",
    "is_maximized", "is_minimized", "is_fullscreen", "is_focused", "is_visible", "is_decorated", "is_resizable",
    "is_maximizable", "is_minimizable", "is_closable", "is_enabled", "is_always_on_top", "available_monitors",
    "current_monitor", "primary_monitor", "cursor_position", "get_all_windows",
  ].map((c) => ["window|" + c, {}]),
  ["window|inner_size", { label: "main" }],
  ["window|inner_size", { label: "other" }],
  ["window|monitor_from_point", { x: 10, y: 10.5 }],
  ["window|monitor_from_point", { x: -5, y: 10 }],
  ["window|monitor_from_point", { x: "10", y: 10 }],
  ["window|internal_toggle_maximize", {}],
  ["webview|get_all_webviews", {}],
  ["webview|webview_position", {}],
  ["webview|webview_size", { label: "main" }],
  ["webview|webview_size", { label: "other" }],
  // Not granted.
  ["window|close", {}],
  ["window|destroy", {}],
  ["window|hide", {}],
  ["window|set_position", { value: { Physical: { x: 5, y: 5 } } }],
  ["window|set_size", { value: { Physical: { width: 300, height: 200 } } }],
  ["window|maximize", {}],
  ["window|set_title", { value: "changed" }],
  ["webview|set_webview_size", {}],
  ["process|exit", { code: 3 }],
  ["app|app_hide", {}],
  ["opener|open_path", { path: "/etc/passwd" }],
  ["opener|reveal_item_in_dir", { path: "/etc/passwd" }],
  ["Window|inner_size", {}],
  // Granted, but not in this host.
  ["menu|new", {}],
  ["tray|new", {}],
  ["path|resolve_directory", {}],
  ["event|listen", {}],
  ["image|new", {}],
  ["app|version", {}],
  ["resources|close", {}],
  ["window|activity_name", {}],
  ["webview|internal_toggle_devtools", {}],
  // Opening addresses.
  ["opener|open_url", { url: signIn("call") }],
  ["opener|open_url", { url: signIn("with"), with: "firefox" }],
  ["opener|open_url", { url: "https://wa.me/?text=Low%20stock" }],
  ["opener|open_url", { url: "http://accounts.google.com/?via=http" }],
  ["opener|open_url", { url: "https://accounts.google.com:8443/?via=port" }],
  ["opener|open_url", { url: "https://accounts.google.com@evil.test/?via=userinfo" }],
  ["opener|open_url", { url: "https://accounts.google.com.evil.test/?via=suffix" }],
  ["opener|open_url", { url: "mailto:owner@example.com" }],
  ["opener|open_url", { url: "tel:+256700000000" }],
];

// Synthetic clicks: [id, href, target, event options, setup]. A setup may
// wrap the link (span, shadow root), add a base target or cancel the click
// before it reaches the window.
const CLICKS = [
  ["blank", signIn("click"), "_blank", {}],
  ["inner_span", signIn("span"), "_blank", {}, "span"],
  ["shadow", signIn("shadow"), "_blank", {}, "shadow"],
  ["base_target", signIn("base"), null, {}, "base"],
  ["ctrl", signIn("ctrl"), null, { ctrlKey: true }],
  ["shift", signIn("shift"), "_self", { shiftKey: true }],
  ["elsewhere", "https://wa.me/?text=Low%20stock%20alert", "_blank", {}],
  ["mailto", "mailto:owner@example.com?subject=Stock", "_blank", {}],
  ["tel", "tel:+256700000000", "_blank", {}],
  ["http", "http://accounts.google.com/?via=http-click", "_blank", {}],
  ["plain", signIn("plain"), null, {}],
  ["self", signIn("self"), "_self", {}],
  ["meta", signIn("meta"), "_blank", { metaKey: true }],
  ["alt", signIn("alt"), "_blank", { altKey: true }],
  ["middle", signIn("middle"), "_blank", { button: 1 }],
  ["precancelled", signIn("precancelled"), "_blank", {}, "precancel"],
  ["other_scheme", "ftp://accounts.google.com/?via=ftp", "_blank", {}],
  ["no_href", null, "_blank", {}],
];

function clickOnce([, href, target, options, setup], area, observed) {
  const a = document.createElement("a");
  if (href !== null) a.setAttribute("href", href);
  if (target !== null) a.setAttribute("target", target);
  a.textContent = "link";
  let clicked = a;
  let holder = a;
  if (setup === "span") {
    clicked = document.createElement("span");
    clicked.textContent = "inside";
    a.replaceChildren(clicked);
  } else if (setup === "shadow") {
    holder = document.createElement("div");
    const root = holder.attachShadow({ mode: "open" });
    root.append(a);
    clicked = document.createElement("b");
    a.replaceChildren(clicked);
  } else if (setup === "precancel") {
    a.addEventListener("click", (e) => e.preventDefault());
  }
  let base = null;
  if (setup === "base") {
    base = document.createElement("base");
    base.setAttribute("target", "_blank");
    document.head.prepend(base);
  }
  area.append(holder);
  observed.value = null;
  clicked.dispatchEvent(new MouseEvent("click", { bubbles: true, cancelable: true, composed: true, button: 0, ...options }));
  holder.remove();
  if (base) base.remove();
  return observed.value;
}

async function save(invoke, name, value) {
  const bytes = new TextEncoder().encode(JSON.stringify(value));
  return invoke("save_download", bytes, { headers: { "x-file-name": name } });
}

export async function run(invoke, port) {
  // Runs after the link script's listener: notes whether the click was
  // cancelled by then, and keeps the page where it is.
  const observed = { value: null };
  let remoteArmed = false;
  window.addEventListener("click", (event) => {
    observed.value = event.defaultPrevented;
    event.preventDefault();
    if (event.isTrusted && event.target.closest && event.target.closest("#mouse") && !remoteArmed) {
      remoteArmed = true;
      setTimeout(() => {
        window.location.href = "http://127.0.0.1:" + port + "/remote.html";
      }, 500);
    }
  });

  const calls = [];
  for (const [name, args] of CALLS) calls.push([name, args, await settle(invoke("plugin:" + name, args))]);

  const area = document.createElement("div");
  document.body.append(area);
  const clicks = {};
  for (const row of CLICKS) clicks[row[0]] = clickOnce(row, area, observed);

  const mouse = document.createElement("a");
  mouse.id = "mouse";
  mouse.href = signIn("mouse");
  mouse.target = "_blank";
  mouse.textContent = "Sign in";
  mouse.style.cssText = "position:fixed;left:0;top:0;width:300px;height:80px;display:block;z-index:10;background:#ccc";
  document.body.append(mouse);
  const r = mouse.getBoundingClientRect();
  const link = { left: r.left, top: r.top, width: r.width, height: r.height, ratio: window.devicePixelRatio };

  await save(invoke, "permissions.json", { calls, clicks, link });
}
