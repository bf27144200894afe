// The catalogue page: reads the data block, draws the folder tree, the chosen folder's table and the search.
// Every name goes into the page as text (textContent), never as markup.
'use strict';
(() => {
  const timings = { ready: 0, painted: 0, indexed: 0, searches: [] };
  window.pelorinTimings = timings;

  const TEXTS = {
    en: {
      searchLabel: 'Search every name',
      placeholder: 'Search every name',
      name: 'Name', size: 'Size', date: 'Modified', kind: 'Kind', where: 'Folder',
      file: 'File', folder: 'Folder', member: 'In archive', archive: 'Archive',
      archiveEntries: (n) => `Archive, ${n} entries`,
      files: (n) => `${n} ${n === '1' ? 'file' : 'files'}`,
      entries: (n) => `${n} ${n === '1' ? 'entry' : 'entries'}`,
      found: (n) => `${n} found`,
      bytes: (n) => `${n} bytes`,
      listSize: (t) => `${t} as the list gives it`,
      more: (n) => `${n} more…`,
      empty: 'This folder is empty.',
      nothing: 'Nothing found.',
      broken: 'The catalogue data of this page cannot be read.',
    },
    ja: {
      searchLabel: 'すべての名前を検索',
      placeholder: 'すべての名前を検索',
      name: '名前', size: 'サイズ', date: '更新日時', kind: '種類', where: 'フォルダー',
      file: 'ファイル', folder: 'フォルダー', member: 'アーカイブ内', archive: 'アーカイブ',
      archiveEntries: (n) => `アーカイブ（${n} 項目）`,
      files: (n) => `${n} ファイル`,
      entries: (n) => `${n} 項目`,
      found: (n) => `${n} 件`,
      bytes: (n) => `${n} バイト`,
      listSize: (t) => `リストの表示 ${t}`,
      more: (n) => `ほか ${n} 件…`,
      empty: 'このフォルダーは空です。',
      nothing: '見つかりませんでした。',
      broken: 'このページのカタログデータを読めません。',
    },
  };
  const lang = /^ja\b/i.test(navigator.language || '') ? 'ja' : 'en';
  const T = TEXTS[lang];
  document.documentElement.lang = lang;
  const numbers = new Intl.NumberFormat(lang === 'ja' ? 'ja-JP' : 'en-US');
  const count = (n) => numbers.format(n);

  const $ = (id) => document.getElementById(id);
  const make = (tag, className, text) => {
    const element = document.createElement(tag);
    if (className) element.className = className;
    if (text !== undefined) element.textContent = text;
    return element;
  };

  // ---- The data block -------------------------------------------------------

  // Numbers in groups of five bits, lowest first, one base64 digit a group,
  // with 32 added where another group follows.
  const DIGIT = new Int8Array(128).fill(-1);
  'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/'.split('').forEach((c, i) => {
    DIGIT[c.charCodeAt(0)] = i;
  });
  function readNumbers(text, n, Type) {
    const out = new Type(n);
    let at = 0;
    for (let i = 0; i < n; i++) {
      let value = 0;
      let scale = 1;
      let digit;
      do {
        digit = DIGIT[text.charCodeAt(at++)];
        value += (digit & 31) * scale;
        scale *= 32;
      } while (digit & 32);
      out[i] = value;
    }
    if (at !== text.length) throw new Error('number column of the wrong length');
    return out;
  }
  function countNumbers(text) {
    let n = 0;
    for (let i = 0; i < text.length; i++) if (!(DIGIT[text.charCodeAt(i)] & 32)) n++;
    return n;
  }

  // Kinds of the flags: an archive (or a folder inside one) that holds
  // members is a node of the tree as a folder is.
  const FILE = 0;
  const FOLDER = 1;
  const MEMBER = 2;
  const ARCHIVE = 3;
  const MEMBER_NODE = 4;

  function load() {
    const block = $('data');
    const data = JSON.parse(block.textContent);
    block.remove();
    const volumes = data.volumes;
    const V = volumes.length;
    const flags = data.flags;
    const N = flags.length;

    const kind = new Uint8Array(N);
    const sizeState = new Uint8Array(N);
    const hasTime = new Uint8Array(N);
    let sizes = 0;
    let texts = 0;
    let times = 0;
    let files = 0;
    let nodes = V;
    for (let i = 0; i < N; i++) {
      const f = DIGIT[flags.charCodeAt(i)];
      kind[i] = f & 7;
      sizeState[i] = (f >> 3) & 3;
      hasTime[i] = f >> 5;
      if (sizeState[i]) sizes++;
      if (sizeState[i] === 2) texts++;
      if (hasTime[i]) times++;
      if (kind[i] !== FOLDER) files++;
      if (kind[i] === FOLDER || kind[i] === ARCHIVE || kind[i] === MEMBER_NODE) nodes++;
    }

    // Offsets into the names: the lengths read in place, then summed.
    const nameStart = new Uint32Array(N + 1);
    nameStart.set(readNumbers(data.nameLengths, N, Uint32Array), 1);
    for (let i = 0; i < N; i++) nameStart[i + 1] += nameStart[i];
    if (nameStart[N] !== data.names.length) throw new Error('names of the wrong length');

    const size = new Float64Array(N).fill(NaN);
    const sizeValues = readNumbers(data.sizes, sizes, Float64Array);
    const sizeText = new Int32Array(N).fill(-1);
    const textStart = new Float64Array(texts + 1);
    const textLengths = readNumbers(data.sizeTextLengths, texts, Float64Array);
    for (let i = 0; i < texts; i++) textStart[i + 1] = textStart[i] + textLengths[i];
    const time = new Float64Array(N).fill(NaN);
    const timeValues = readNumbers(data.times, times, Float64Array);
    const archive = new Int32Array(N).fill(-1);
    const archiveValues = data.archives ? readNumbers(data.archives, files, Float64Array) : null;
    for (let i = 0, s = 0, t = 0, d = 0, a = 0, previous = 0; i < N; i++) {
      if (sizeState[i]) size[i] = sizeValues[s++];
      if (sizeState[i] === 2) sizeText[i] = t++;
      if (hasTime[i]) {
        const z = timeValues[d++];
        previous += z % 2 === 1 ? -(z + 1) / 2 : z / 2;
        time[i] = previous;
      }
      if (kind[i] !== FOLDER && archiveValues) archive[i] = archiveValues[a++] - 1;
    }

    // Node k's entries are begin[k] .. begin[k + 1]; its subfolders are the
    // nodes firstChild[k] .. firstChild[k + 1] (breadth first, so in a row).
    const M = countNumbers(data.nodes);
    if (M !== nodes) throw new Error('node table of the wrong length');
    const childCounts = readNumbers(data.nodes, M, Float64Array);
    const begin = new Float64Array(M + 1);
    for (let k = 0; k < M; k++) begin[k + 1] = begin[k] + childCounts[k];
    if (begin[M] !== N) throw new Error('node table does not cover the entries');
    const nodeEntry = new Int32Array(M).fill(-1);
    const entryNode = new Int32Array(N).fill(-1);
    const parent = new Int32Array(N);
    const firstChild = new Int32Array(M + 1);
    let next = V;
    for (let k = 0; k < M; k++) {
      firstChild[k] = next;
      for (let e = begin[k]; e < begin[k + 1]; e++) {
        parent[e] = k;
        const c = kind[e];
        if (c === FOLDER || c === ARCHIVE || c === MEMBER_NODE) {
          entryNode[e] = next;
          nodeEntry[next++] = e;
        }
      }
    }
    firstChild[M] = next;

    // Files and bytes below each node. Members count inside their archive;
    // above it the archive counts as the one file it is.
    const totalFiles = new Float64Array(M);
    const totalBytes = new Float64Array(M);
    const approximate = new Uint8Array(M);
    for (let k = M - 1; k >= 0; k--) {
      let f = 0;
      let b = 0;
      let approx = 0;
      for (let e = begin[k]; e < begin[k + 1]; e++) {
        const c = kind[e];
        if (c === FOLDER || c === MEMBER_NODE) {
          const child = entryNode[e];
          if (begin[child + 1] === begin[child] && sizeState[e]) {
            b += size[e];
            approx |= sizeState[e] === 2;
          } else {
            f += totalFiles[child];
            b += totalBytes[child];
            approx |= approximate[child];
          }
        } else {
          f++;
          if (sizeState[e]) b += size[e];
          if (sizeState[e] === 2) approx = 1;
        }
      }
      totalFiles[k] = f;
      totalBytes[k] = b;
      approximate[k] = approx;
    }

    // A folder's size is what lies below it, as a file manager shows it.
    for (let e = 0; e < N; e++) {
      if (kind[e] === FOLDER || kind[e] === MEMBER_NODE) {
        const k = entryNode[e];
        if (begin[k + 1] === begin[k]) continue;
        size[e] = totalBytes[k];
        sizeState[e] = approximate[k] ? 3 : 1;
      }
    }

    const names = data.names;
    const allTexts = data.sizeTexts;
    return {
      title: data.title, volumes, N, M, V, kind, size, sizeState, time, archive, parent, begin,
      nodeEntry, entryNode, firstChild, totalFiles, totalBytes, approximate,
      name: (e) => names.substring(nameStart[e], nameStart[e + 1]),
      sizeTextOf: (e) => allTexts.substring(textStart[sizeText[e]], textStart[sizeText[e] + 1]),
    };
  }

  // ---- Text forms -----------------------------------------------------------

  const UNITS = ['B', 'KB', 'MB', 'GB', 'TB', 'PB'];
  function human(bytes) {
    if (bytes < 1024) return `${bytes} B`;
    let unit = 0;
    let value = bytes;
    while (value >= 1024 && unit < UNITS.length - 1) {
      value /= 1024;
      unit++;
    }
    return `${value >= 100 ? value.toFixed(0) : value.toFixed(1)} ${UNITS[unit]}`;
  }
  const pad = (n) => (n < 10 ? '0' : '') + n;
  function dateText(seconds) {
    const d = new Date(seconds * 1000);
    if (Number.isNaN(d.getTime())) return '';
    return `${d.getUTCFullYear()}-${pad(d.getUTCMonth() + 1)}-${pad(d.getUTCDate())} ` +
      `${pad(d.getUTCHours())}:${pad(d.getUTCMinutes())}:${pad(d.getUTCSeconds())}`;
  }

  // As the catalogue's search folds (ICU's NFKC_Casefold, then katakana as
  // hiragana): NFKC, case folding, default ignorables dropped. Here
  // toUpperCase().toLowerCase() comes near full case folding (ß and ẞ to ss,
  // final sigma to sigma); it differs for the dotless ı, which folding keeps
  // and this makes i. Control characters become U+FFFD, as the names are
  // held one a line.
  const PLAIN = /^[\x20-\x7e]*$/;
  const KATAKANA = /[\u30a1-\u30f6\u30fd\u30fe]/g;
  const IGNORABLE = /\p{Default_Ignorable_Code_Point}/gu;
  const CONTROL = /[\x00-\x1f\x7f]/g;
  const toHiragana = (c) => String.fromCharCode(c.charCodeAt(0) - 0x60);
  function fold(text) {
    if (PLAIN.test(text)) return text.toLowerCase();
    return text.normalize('NFKC').toUpperCase().toLowerCase().replace(/ß/g, 'ss').replace(IGNORABLE, '')
      .replace(KATAKANA, toHiragana).replace(CONTROL, '\ufffd');
  }

  // Words split on ASCII and ideographic spaces; "two words" is one word,
  // -word excludes.
  function parseQuery(query) {
    const include = [];
    const exclude = [];
    const space = (c) => c === ' ' || c === '\u3000';
    let i = 0;
    while (i < query.length) {
      while (i < query.length && space(query[i])) i++;
      if (i >= query.length) break;
      let negative = false;
      if (query[i] === '-') {
        negative = true;
        i++;
        // A "-" alone excludes nothing (yet: the word may be on its way).
        if (i >= query.length || space(query[i])) continue;
      }
      let word;
      if (query[i] === '"') {
        const end = query.indexOf('"', i + 1);
        word = query.slice(i + 1, end < 0 ? query.length : end);
        i = end < 0 ? query.length : end + 1;
      } else {
        let j = i;
        while (j < query.length && !space(query[j])) j++;
        word = query.slice(i, j);
        i = j;
      }
      const folded = fold(word);
      if (folded) (negative ? exclude : include).push(folded);
    }
    return { include, exclude };
  }

  // ---- The page -------------------------------------------------------------

  let model;
  try {
    model = load();
  } catch (error) {
    $('status').textContent = T.broken;
    console.warn(error);
    return;
  }
  const { kind, size, sizeState, time, archive, parent, begin, nodeEntry, entryNode, firstChild } = model;
  const isNodeKind = (c) => c === FOLDER || c === ARCHIVE || c === MEMBER_NODE;
  const nodeName = (k) => (k < model.V ? model.volumes[k] : model.name(nodeEntry[k]));
  const nodeParent = (k) => (k < model.V ? -1 : parent[nodeEntry[k]]);

  document.title = model.title || document.title;
  $('title').textContent = model.title;
  $('search-label').textContent = T.searchLabel;
  const search = $('search');
  search.placeholder = T.placeholder;
  const status = $('status');

  function kindText(e) {
    switch (kind[e]) {
      case FOLDER: return T.folder;
      case MEMBER:
      case MEMBER_NODE: return T.member;
      default: return archive[e] >= 0 ? T.archiveEntries(count(archive[e])) : (kind[e] === ARCHIVE ? T.archive : T.file);
    }
  }
  // Size states: 1 exact, 2 the list's text, 3 a folder's sum of list sizes.
  function fillSize(cell, e) {
    if (sizeState[e] === 3) {
      cell.textContent = `≈${human(size[e])}`;
      cell.title = `≈${T.bytes(count(size[e]))}`;
    } else if (sizeState[e] === 2) {
      const text = model.sizeTextOf(e) || `≈${human(size[e])}`;
      cell.textContent = text;
      cell.title = T.listSize(text);
    } else if (sizeState[e] === 1) {
      cell.textContent = human(size[e]);
      cell.title = T.bytes(count(size[e]));
    } else {
      cell.textContent = '';
      cell.title = '';
    }
  }
  function nodeTotals(k) {
    const e = nodeEntry[k];
    if (e >= 0 && begin[k + 1] === begin[k] && sizeState[e] === 2) {
      // A list's subfolder whose contents the list does not show: its size alone.
      const text = model.sizeTextOf(e) || `≈${human(size[e])}`;
      return { text, title: T.listSize(text) };
    }
    const approx = model.approximate[k] ? '≈' : '';
    return {
      text: `${T.files(count(model.totalFiles[k]))} · ${approx}${human(model.totalBytes[k])}`,
      title: `${approx}${T.bytes(count(model.totalBytes[k]))}`,
    };
  }
  const pathCache = new Map();
  function nodePath(k) {
    let text = pathCache.get(k);
    if (text === undefined) {
      const parts = [];
      for (let at = k; at >= 0; at = nodeParent(at)) parts.push(nodeName(at));
      text = parts.reverse().join('/');
      if (pathCache.size > 10000) pathCache.clear();
      pathCache.set(k, text);
    }
    return text;
  }

  // ---- The table: only the rows in sight exist ------------------------------

  const scroller = $('scroller');
  const spacer = $('spacer');
  const head = $('head');
  const table = $('table');
  const rowHeight = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--row')) || 24;
  const pool = [];
  let view = { mode: 'folder', node: 0, rows: new Int32Array(0), sort: 'name', direction: 1, chosen: -1 };
  const folderColumns = ['name', 'size', 'date', 'kind'];
  const resultColumns = ['name', 'where', 'size', 'date'];

  function drawHead() {
    head.replaceChildren();
    const columns = view.mode === 'folder' ? folderColumns : resultColumns;
    for (const column of columns) {
      const button = make('button', column === 'size' ? 'num' : '', T[column]);
      button.type = 'button';
      button.dataset.sort = column;
      if (view.sort === column) button.setAttribute('aria-sort', view.direction > 0 ? 'ascending' : 'descending');
      head.append(button);
    }
    table.classList.toggle('results', view.mode === 'results');
  }

  function drawRows() {
    const n = view.rows.length;
    spacer.style.height = `${n * rowHeight}px`;
    const first = Math.max(0, Math.floor(scroller.scrollTop / rowHeight) - 5);
    const last = Math.min(n, Math.ceil((scroller.scrollTop + scroller.clientHeight) / rowHeight) + 5);
    while (pool.length < last - first) {
      const row = make('div', 'row');
      row.setAttribute('role', 'row');
      for (let c = 0; c < 4; c++) row.append(make('span'));
      spacer.append(row);
      pool.push(row);
    }
    for (let p = 0; p < pool.length; p++) {
      const row = pool[p];
      const i = first + p;
      if (i >= last) {
        row.hidden = true;
        continue;
      }
      const e = view.rows[i];
      row.hidden = false;
      row.dataset.i = i;
      row.style.top = `${i * rowHeight}px`;
      const node = isNodeKind(kind[e]);
      row.className = `row${node && kind[e] !== ARCHIVE ? ' node' : ''}${kind[e] === ARCHIVE ? ' node archive' : ''}` +
        `${node || view.mode === 'results' ? ' opens' : ''}${e === view.chosen ? ' chosen' : ''}`;
      const cells = row.children;
      cells[0].className = 'name';
      cells[0].textContent = model.name(e);
      cells[0].title = model.name(e);
      if (view.mode === 'folder') {
        cells[1].className = 'num';
        fillSize(cells[1], e);
        cells[2].className = 'date';
        cells[2].textContent = Number.isNaN(time[e]) ? '' : dateText(time[e]);
        cells[3].className = 'kind';
        cells[3].textContent = kindText(e);
      } else {
        cells[1].className = 'where';
        cells[1].textContent = nodePath(parent[e]);
        cells[1].title = cells[1].textContent;
        cells[2].className = 'num';
        fillSize(cells[2], e);
        cells[3].className = 'date';
        cells[3].textContent = Number.isNaN(time[e]) ? '' : dateText(time[e]);
      }
    }
    let note = spacer.querySelector('.empty');
    if (n === 0) {
      if (!note) spacer.append(note = make('div', 'empty'));
      note.textContent = view.mode === 'folder' ? T.empty : T.nothing;
    } else if (note) {
      note.remove();
    }
  }
  scroller.addEventListener('scroll', () => drawRows(), { passive: true });
  window.addEventListener('resize', () => drawRows());

  const KIND_ORDER = [1, 0, 2, 1, 0];  // file, folder, member, archive, folder in an archive
  function sortRows(rows) {
    const list = Array.from(rows);
    const group = (e) => (kind[e] === FOLDER || kind[e] === MEMBER_NODE ? 0 : 1);
    const d = view.direction;
    let compare;
    if (view.sort === 'name') {
      const keys = new Map();
      for (const e of list) keys.set(e, model.name(e).toLowerCase());
      compare = (a, b) => {
        const ka = keys.get(a);
        const kb = keys.get(b);
        return ka < kb ? -d : ka > kb ? d : 0;
      };
    } else if (view.sort === 'size') {
      compare = (a, b) => ((Number.isNaN(size[a]) ? -1 : size[a]) - (Number.isNaN(size[b]) ? -1 : size[b])) * d;
    } else if (view.sort === 'date') {
      compare = (a, b) => ((Number.isNaN(time[a]) ? -Infinity : time[a]) - (Number.isNaN(time[b]) ? -Infinity : time[b])) * d || 0;
    } else if (view.sort === 'kind') {
      compare = (a, b) => (KIND_ORDER[kind[a]] - KIND_ORDER[kind[b]]) * d;
    } else {
      compare = (a, b) => (parent[a] - parent[b]) * d;
    }
    const grouped = view.mode === 'folder';
    list.sort((a, b) => (grouped ? group(a) - group(b) : 0) || compare(a, b) || a - b);
    return Int32Array.from(list);
  }

  head.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (!button) return;
    const column = button.dataset.sort;
    view.direction = view.sort === column ? -view.direction : (column === 'size' || column === 'date' ? -1 : 1);
    view.sort = column;
    view.rows = sortRows(view.rows);
    drawHead();
    drawRows();
  });

  spacer.addEventListener('click', (event) => {
    const row = event.target.closest('.row');
    if (!row || row.hidden) return;
    const e = view.rows[Number(row.dataset.i)];
    if (view.mode === 'results') {
      open(parent[e], e);
    } else if (entryNode[e] >= 0) {
      open(entryNode[e], -1);
    } else {
      view.chosen = e;
      drawRows();
    }
  });

  // ---- The tree: a node's subfolders are made when it is opened -------------

  const tree = $('tree');
  const treeItems = new Map();
  const CHUNK = 500;

  function treeItem(k) {
    const li = make('li');
    li.setAttribute('role', 'treeitem');
    li.dataset.node = k;
    const item = make('div', 'item');
    if (k < model.V) item.classList.add('volume');
    else if (kind[nodeEntry[k]] === ARCHIVE) item.classList.add('archive');
    const toggle = make('button', 'toggle', '▸');
    toggle.type = 'button';
    toggle.tabIndex = -1;
    toggle.disabled = firstChild[k + 1] === firstChild[k];
    const label = make('button', 'label', nodeName(k));
    label.type = 'button';
    const totals = nodeTotals(k);
    const meta = make('span', 'meta', totals.text);
    meta.title = totals.title;
    item.append(toggle, label, meta);
    li.append(item);
    li.setAttribute('aria-expanded', 'false');
    treeItems.set(k, li);
    return li;
  }

  function showMore(ul, k, from) {
    const end = Math.min(firstChild[k + 1], from + CHUNK);
    const part = document.createDocumentFragment();
    for (let c = from; c < end; c++) part.append(treeItem(c));
    ul.querySelector(':scope > .more')?.remove();
    ul.append(part);
    if (end < firstChild[k + 1]) {
      const more = make('button', 'more', T.more(count(firstChild[k + 1] - end)));
      more.type = 'button';
      more.dataset.from = end;
      ul.append(more);
    }
    return end;
  }

  function expand(k, expanded) {
    const li = treeItems.get(k);
    if (!li || li.querySelector(':scope > .item > .toggle').disabled) return;
    let ul = li.querySelector(':scope > ul');
    if (expanded && !ul) {
      ul = make('ul');
      ul.setAttribute('role', 'group');
      li.append(ul);
      showMore(ul, k, firstChild[k]);
    }
    if (ul) ul.hidden = !expanded;
    li.setAttribute('aria-expanded', String(expanded));
    li.querySelector(':scope > .item > .toggle').textContent = expanded ? '▾' : '▸';
  }

  // Makes node k's tree item exist, opening its ancestors and showing as many
  // of a long run of siblings as it takes.
  function reveal(k) {
    const chain = [];
    for (let at = k; at >= 0; at = nodeParent(at)) chain.unshift(at);
    for (let i = 0; i + 1 < chain.length; i++) {
      expand(chain[i], true);
      const ul = treeItems.get(chain[i]).querySelector(':scope > ul');
      let shown = ul.querySelectorAll(':scope > li').length + firstChild[chain[i]];
      while (!treeItems.has(chain[i + 1]) && shown < firstChild[chain[i] + 1]) shown = showMore(ul, chain[i], shown);
    }
    return treeItems.get(k);
  }

  tree.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (!button) return;
    if (button.classList.contains('more')) {
      const ul = button.parentElement;
      const k = Number(ul.parentElement.dataset.node);
      showMore(ul, k, Number(button.dataset.from));
      return;
    }
    const k = Number(button.closest('li').dataset.node);
    if (button.classList.contains('toggle')) {
      expand(k, treeItems.get(k).getAttribute('aria-expanded') !== 'true');
    } else {
      open(k, -1);
      expand(k, true);
    }
  });

  // ---- Folders, breadcrumb ---------------------------------------------------

  const crumbs = $('crumbs');
  let chosenItem = null;
  function open(k, chosen) {
    view = { mode: 'folder', node: k, rows: null, sort: view.mode === 'folder' ? view.sort : 'name',
      direction: view.mode === 'folder' ? view.direction : 1, chosen };
    const rows = new Int32Array(begin[k + 1] - begin[k]);
    for (let i = 0; i < rows.length; i++) rows[i] = begin[k] + i;
    view.rows = sortRows(rows);
    crumbs.replaceChildren();
    const chain = [];
    for (let at = k; at >= 0; at = nodeParent(at)) chain.unshift(at);
    chain.forEach((at, i) => {
      if (i) crumbs.append(make('span', 'sep', '›'));
      const button = make('button', '', nodeName(at));
      button.type = 'button';
      button.dataset.node = at;
      crumbs.append(button);
    });
    const li = reveal(k);
    chosenItem?.classList.remove('chosen');
    chosenItem = li.querySelector(':scope > .item');
    chosenItem.classList.add('chosen');
    chosenItem.scrollIntoView({ block: 'nearest' });
    drawHead();
    const at = chosen >= 0 ? view.rows.indexOf(chosen) : 0;
    scroller.scrollTop = Math.max(0, at * rowHeight - scroller.clientHeight / 3);
    drawRows();
    status.textContent = T.entries(count(view.rows.length));
  }
  crumbs.addEventListener('click', (event) => {
    const button = event.target.closest('button');
    if (button) open(Number(button.dataset.node), -1);
  });

  // ---- Search ----------------------------------------------------------------

  // The folded names in one string, one a line; folded in slices after the
  // page is drawn, or at once when a search comes first.
  let folded = null;
  const foldedParts = [];
  let foldedUpTo = 0;
  function foldSome(deadline) {
    while (foldedUpTo < model.N && performance.now() < deadline) {
      const end = Math.min(model.N, foldedUpTo + 2000);
      for (let e = foldedUpTo; e < end; e++) foldedParts.push(fold(model.name(e)));
      foldedUpTo = end;
    }
    if (foldedUpTo < model.N) return false;
    const starts = new Uint32Array(model.N + 1);
    for (let e = 0; e < model.N; e++) starts[e + 1] = starts[e] + foldedParts[e].length + 1;
    folded = { text: foldedParts.join('\n'), starts };
    foldedParts.length = 0;
    timings.indexed = performance.now();
    document.documentElement.dataset.indexed = 'true';
    return true;
  }
  function foldInSlices() {
    if (folded) return;
    if (!foldSome(performance.now() + 15)) setTimeout(foldInSlices, 0);
  }

  let hitBuffer = null;
  function find(query) {
    if (!folded) foldSome(Infinity);
    const { text, starts } = folded;
    const words = query.include.slice().sort((a, b) => b.length - a.length);
    const N = model.N;
    hitBuffer ||= new Int32Array(N);
    const hits = hitBuffer;
    let n = 0;
    const others = words.length > 1 || query.exclude.length > 0;
    const test = (e) => {
      const name = text.substring(starts[e], starts[e + 1] - 1);
      for (let w = 1; w < words.length; w++) if (!name.includes(words[w])) return false;
      for (const w of query.exclude) if (name.includes(w)) return false;
      return true;
    };
    if (!words.length) {
      for (let e = 0; e < N; e++) if (test(e)) hits[n++] = e;
      return hits.slice(0, n);
    }
    // Scan for the longest word; the others are tested on its hits alone.
    const scan = words[0];
    let e = 0;
    for (let at = text.indexOf(scan); at >= 0; at = text.indexOf(scan, starts[e])) {
      while (starts[e + 1] <= at) e++;
      if (!others || test(e)) hits[n++] = e;
      if (++e >= N) break;
    }
    return hits.slice(0, n);
  }

  let folderBeforeSearch = 0;
  function runSearch() {
    const query = parseQuery(search.value);
    if (!query.include.length && !query.exclude.length) {
      if (view.mode === 'results') open(folderBeforeSearch, -1);
      return;
    }
    if (view.mode === 'folder') folderBeforeSearch = view.node;
    const hits = find(query);
    view = { mode: 'results', node: view.node, rows: hits, sort: '', direction: 1, chosen: -1 };
    drawHead();
    scroller.scrollTop = 0;
    drawRows();
    status.textContent = T.found(count(hits.length));
  }
  search.addEventListener('input', () => {
    const started = performance.now();
    runSearch();
    const answered = performance.now();
    requestAnimationFrame(() => {
      timings.searches.push({ query: search.value, answered: answered - started, painted: performance.now() - started });
    });
  });
  search.addEventListener('keydown', (event) => {
    if (event.key === 'Escape') {
      search.value = '';
      runSearch();
    }
  });

  // ---- Start -----------------------------------------------------------------

  const top = make('ul');
  top.setAttribute('role', 'group');
  for (let v = 0; v < model.V; v++) top.append(treeItem(v));
  tree.append(top);
  if (model.V) {
    open(0, -1);
    expand(0, true);
  } else {
    drawHead();
    drawRows();
  }
  timings.ready = performance.now();
  document.documentElement.dataset.state = 'ready';
  requestAnimationFrame(() => {
    timings.painted = performance.now();
    setTimeout(foldInSlices, 0);
  });
})();
